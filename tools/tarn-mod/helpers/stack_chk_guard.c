/* The canary of objects built with -mstack-protector-guard=global. A fixed
   value, since a module image runs no start-up code that could draw one at
   random; its zero byte stops overruns made by string copies. (By default
   gcc reads the thread's canary at %gs:20 instead, which the C library has
   drawn at random.) */
unsigned int __stack_chk_guard = 0x9a5c0d00u;

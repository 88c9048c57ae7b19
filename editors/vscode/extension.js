// The Tarn Basic extension: starts `tarn-basic --lsp` for .tb files, debugs
// them through `tarn-basic --dap`, and offers tasks that run, bind and check
// the current file with the same compiler. Everything the editor knows about a program comes from the
// compiler itself, so the two never disagree.
'use strict';

const path = require('path');
const vscode = require('vscode');
const { LanguageClient, TransportKind } = require('vscode-languageclient/node');

let client;

function compilerPath() {
  return vscode.workspace.getConfiguration('tarn').get('compilerPath') || 'tarn-basic';
}

function startClient(context) {
  const serverOptions = { command: compilerPath(), args: ['--lsp'], transport: TransportKind.stdio };
  const clientOptions = {
    documentSelector: [{ language: 'tarn' }],
    synchronize: { fileEvents: vscode.workspace.createFileSystemWatcher('**/*.tb') },
  };
  client = new LanguageClient('tarn', 'Tarn Basic', serverOptions, clientOptions);
  context.subscriptions.push(client);
  return client.start();
}

function argsFor(definition, file) {
  switch (definition.action) {
    case 'bind': return ['--bind', file];
    case 'check': return ['--check', file];
    default: return definition.release ? ['--release', '--run', file] : ['--run', file];
  }
}

// One task per action; its file is the one in the editor unless named.
function makeTask(definition, scope) {
  const file = definition.file || '${file}';
  const execution = new vscode.ProcessExecution(compilerPath(), argsFor(definition, file),
                                                { cwd: '${fileDirname}' });
  const names = { run: 'Run current file', bind: 'Bind current file', check: 'Check current file' };
  const task = new vscode.Task(definition, scope || vscode.TaskScope.Workspace, names[definition.action] || 'Run',
                               'tarn', execution, ['$tarn-basic']);
  if (definition.action === 'bind' || definition.action === 'check') task.group = vscode.TaskGroup.Build;
  return task;
}

// The adapter is the compiler's own --dap, so the debugger always matches
// the compiler that built the program; F5 with no launch.json debugs the
// file in the editor.
function registerDebugger(context) {
  context.subscriptions.push(vscode.debug.registerDebugAdapterDescriptorFactory('tarn', {
    createDebugAdapterDescriptor: () => new vscode.DebugAdapterExecutable(compilerPath(), ['--dap']),
  }));
  context.subscriptions.push(vscode.debug.registerDebugConfigurationProvider('tarn', {
    resolveDebugConfiguration: (folder, config) => {
      if (!config.type && !config.request && !config.name) {
        const editor = vscode.window.activeTextEditor;
        if (!editor || editor.document.languageId !== 'tarn') return config;
        return { type: 'tarn', request: 'launch', name: 'Debug the current file', program: editor.document.fileName };
      }
      return config;
    },
  }));
}

function activate(context) {
  registerDebugger(context);
  context.subscriptions.push(vscode.tasks.registerTaskProvider('tarn', {
    provideTasks: () => ['run', 'bind', 'check'].map((action) => makeTask({ type: 'tarn', action })),
    resolveTask: (task) => (task.definition && task.definition.action ? makeTask(task.definition, task.scope) : undefined),
  }));
  for (const action of ['run', 'bind']) {
    context.subscriptions.push(vscode.commands.registerCommand('tarn.' + action, async () => {
      const editor = vscode.window.activeTextEditor;
      if (!editor || editor.document.languageId !== 'tarn') return;
      await editor.document.save();
      await vscode.tasks.executeTask(makeTask({ type: 'tarn', action, file: editor.document.fileName }));
    }));
  }
  context.subscriptions.push(vscode.commands.registerCommand('tarn.restartServer', async () => {
    if (client) await client.stop();
    await startClient(context);
  }));
  context.subscriptions.push(vscode.workspace.onDidChangeConfiguration(async (e) => {
    if (e.affectsConfiguration('tarn.compilerPath')) await vscode.commands.executeCommand('tarn.restartServer');
  }));
  return startClient(context).catch((err) => {
    vscode.window.showErrorMessage('Tarn Basic: cannot start "' + compilerPath() + ' --lsp": ' + err.message +
                                   ' (set tarn.compilerPath to the tarn-basic of your build: ' +
                                   path.join('build', 'bin', 'tarn-basic') + ')');
  });
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };

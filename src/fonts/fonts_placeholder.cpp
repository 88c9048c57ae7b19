// Fonts arrive with the graphics issue; this keeps the library non-empty.
namespace tarn {
void fontsLinked() {}
}  // namespace tarn

// Keeps Wine's desktop process in use for a whole test run: a program start
// that races the desktop's shutdown fails at random.
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  HWND window = CreateWindowA("STATIC", "wine-keepalive", WS_OVERLAPPED, 0, 0, 1, 1, nullptr,
                              nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  return 0;
}

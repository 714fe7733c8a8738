// The Windows window host: one top-level Win32 window holding a Microsoft Edge WebView2 control that
// shows the loopback page. The WebView2 interfaces are reached without the SDK: the loader library
// is loaded by its full path from the executable's folder, every COM method is called by its slot
// in the interface's method table (comMethod), and the two completion handlers the loader and the
// environment call back are minimal COM objects of our own that live inside the host.
//
// Everything here runs on the thread that calls run(): the window, the single-threaded COM
// apartment and both completion callbacks (WebView2 calls them from inside DispatchMessageW).
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/window_host.h"
#include "platform/windows/text.h"

namespace halvane::platform {
namespace {

// ---- the WebView2 interfaces, by method slot -------------------------------------------------
// Slots count from 0 in declaration order of the published interfaces: IUnknown's three methods
// first, then the interface's own.
namespace slot {
constexpr std::size_t kAddRef = 1;
constexpr std::size_t kRelease = 2;
// ICoreWebView2Environment: CreateCoreWebView2Controller, CreateWebResourceResponse, ...
constexpr std::size_t kCreateCoreWebView2Controller = 3;
// ICoreWebView2Controller: get_IsVisible, put_IsVisible, get_Bounds, put_Bounds, get_ZoomFactor,
// put_ZoomFactor, add/remove_ZoomFactorChanged, SetBoundsAndZoomFactor, MoveFocus,
// add/remove_MoveFocusRequested, add/remove_GotFocus, add/remove_LostFocus,
// add/remove_AcceleratorKeyPressed, get/put_ParentWindow, NotifyParentWindowPositionChanged,
// Close, get_CoreWebView2.
constexpr std::size_t kPutIsVisible = 4;
constexpr std::size_t kPutBounds = 6;
constexpr std::size_t kMoveFocus = 12;
constexpr std::size_t kNotifyParentWindowPositionChanged = 23;
constexpr std::size_t kClose = 24;
constexpr std::size_t kGetCoreWebView2 = 25;
// ICoreWebView2: get_Settings, get_Source, Navigate, ...
constexpr std::size_t kNavigate = 5;
}  // namespace slot

constexpr int kMoveFocusReasonProgrammatic = 0;

// Calls method `index` of a COM object's method table with the object first. A null object
// answers E_POINTER without a call.
using AnySlot = void (*)(void);
template <class... Args>
HRESULT comMethod(void* object, std::size_t index, Args... args) {
  if (!object) return E_POINTER;
  using Method = HRESULT(STDMETHODCALLTYPE*)(void*, Args...);
  AnySlot* table = *static_cast<AnySlot**>(object);
  return reinterpret_cast<Method>(table[index])(object, args...);
}

// ---- the completion handlers ------------------------------------------------------------------

// The standard GUID layout: a 32-bit, two 16-bit and eight 8-bit parts.
struct nativeGUID {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];
};
static_assert(sizeof(nativeGUID) == 16);

constexpr nativeGUID kIIDUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler
constexpr nativeGUID kIIDEnvironmentCompleted = {
    0x4E8A3389, 0xC9D8, 0x4BD2, {0xB6, 0xB5, 0x12, 0x4F, 0xEE, 0x6C, 0xC1, 0x4D}};
// ICoreWebView2CreateCoreWebView2ControllerCompletedHandler
constexpr nativeGUID kIIDControllerCompleted = {
    0x6C4819F3, 0xC9B7, 0x4260, {0x81, 0x27, 0xC9, 0xF5, 0xBD, 0xE7, 0xF6, 0x8C}};

bool sameGUID(const nativeGUID& a, const nativeGUID& b) {
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
         std::equal(std::begin(a.data4), std::end(a.data4), std::begin(b.data4));
}

struct comCallback;

// The method table of a completion handler, in COM's slot order.
struct comCallbackVtable {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(comCallback* self, const nativeGUID* iid, void** out);
  ULONG(STDMETHODCALLTYPE* AddRef)(comCallback* self);
  ULONG(STDMETHODCALLTYPE* Release)(comCallback* self);
  HRESULT(STDMETHODCALLTYPE* Invoke)(comCallback* self, HRESULT result, void* created);
};

// A minimal COM object: the pointer to its method table comes first, as COM requires.
struct comCallback {
  const comCallbackVtable* Vtable;
  volatile LONG RefCount;
  nativeGUID IID;
};
static_assert(offsetof(comCallback, Vtable) == 0);

// ---- the host ---------------------------------------------------------------------------------

struct nativeWebViewHost {
  HWND hwnd = nullptr;
  std::string baseURL;
  void* env = nullptr;         // ICoreWebView2Environment, one reference held
  void* controller = nullptr;  // ICoreWebView2Controller, one reference held
  void* webview = nullptr;     // ICoreWebView2, one reference held
  std::optional<Error> asyncErr;
  // WebView2 keeps pointers to these: the host is allocated once and never moves.
  comCallback environmentCallback{};
  comCallback controllerCallback{};
  comCallbackVtable callbackVtableEnv{};
  comCallbackVtable callbackVtableController{};
};

// The host of the window being shown; set just before the window is created and cleared when
// run() returns. The window procedure and the callbacks reach the host only through it.
nativeWebViewHost* activeHost = nullptr;

void failWindow(nativeWebViewHost& host, std::string message) {
  if (!host.asyncErr) host.asyncErr = makeError(std::move(message));
  if (HWND hwnd = host.hwnd) {
    host.hwnd = nullptr;
    ::DestroyWindow(hwnd);
  }
}

void resize(nativeWebViewHost& host) {
  if (!host.controller || !host.hwnd) return;
  RECT bounds;
  if (!::GetClientRect(host.hwnd, &bounds)) return;
  bounds.left = 0;
  bounds.top = 0;
  comMethod(host.controller, slot::kPutBounds, bounds);
}

HRESULT STDMETHODCALLTYPE callbackQueryInterface(comCallback* self, const nativeGUID* iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!iid) return E_NOINTERFACE;
  if (sameGUID(*iid, kIIDUnknown) || sameGUID(*iid, self->IID)) {
    *out = self;
    ::InterlockedIncrement(&self->RefCount);
    return S_OK;
  }
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE callbackAddRef(comCallback* self) {
  return static_cast<ULONG>(::InterlockedIncrement(&self->RefCount));
}

// Never frees: the host owns the object. A count driven below zero by a faulty caller stays 0.
ULONG STDMETHODCALLTYPE callbackRelease(comCallback* self) {
  LONG n = ::InterlockedDecrement(&self->RefCount);
  if (n < 0) {
    ::InterlockedExchange(&self->RefCount, 0);
    return 0;
  }
  return static_cast<ULONG>(n);
}

HRESULT STDMETHODCALLTYPE environmentCompleted(comCallback*, HRESULT result, void* environment) {
  nativeWebViewHost* host = activeHost;
  if (!host) return E_FAIL;
  if (result < 0 || !environment) {
    failWindow(*host, "WebView2 environment initialization failed (" + hex32(static_cast<unsigned long>(result)) +
                          "); install Microsoft WebView2 Runtime");
    return S_OK;
  }
  host->env = environment;
  comMethod(host->env, slot::kAddRef);
  HRESULT hr = comMethod(host->env, slot::kCreateCoreWebView2Controller, host->hwnd, &host->controllerCallback);
  if (hr < 0) failWindow(*host, "create embedded WebView2 controller failed: " + hex32(static_cast<unsigned long>(hr)));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE controllerCompleted(comCallback*, HRESULT result, void* controller) {
  nativeWebViewHost* host = activeHost;
  if (!host) return E_FAIL;
  if (result < 0 || !controller) {
    failWindow(*host, "WebView2 controller initialization failed: " + hex32(static_cast<unsigned long>(result)));
    return S_OK;
  }
  host->controller = controller;
  comMethod(host->controller, slot::kAddRef);
  void* webview = nullptr;
  HRESULT hr = comMethod(host->controller, slot::kGetCoreWebView2, &webview);
  if (hr < 0 || !webview) {
    failWindow(*host, "get embedded WebView2 failed: " + hex32(static_cast<unsigned long>(hr)));
    return S_OK;
  }
  host->webview = webview;
  resize(*host);
  comMethod(host->controller, slot::kPutIsVisible, static_cast<BOOL>(TRUE));
  std::wstring url = widen(host->baseURL);
  hr = comMethod(host->webview, slot::kNavigate, static_cast<LPCWSTR>(url.c_str()));
  if (hr < 0) failWindow(*host, "navigate to local OASIS-E2 interface failed: " + hex32(static_cast<unsigned long>(hr)));
  return S_OK;
}

LRESULT CALLBACK onWinMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  nativeWebViewHost* host = activeHost;
  switch (msg) {
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    case WM_MOVE:
      if (host && host->controller) comMethod(host->controller, slot::kNotifyParentWindowPositionChanged);
      return 0;
    case WM_SIZE:
      if (host) resize(*host);
      return 0;
    case WM_SETFOCUS:
      if (host && host->controller) comMethod(host->controller, slot::kMoveFocus, kMoveFocusReasonProgrammatic);
      return 0;
    case WM_CLOSE:
      ::DestroyWindow(hwnd);
      return 0;
    default:
      return ::DefWindowProcW(hwnd, msg, wp, lp);
  }
}

// The signature of the loader's one entry point.
using CreateEnvironmentWithOptions = HRESULT(STDAPICALLTYPE*)(LPCWSTR browserExecutableFolder, LPCWSTR userDataFolder,
                                                              void* environmentOptions, void* environmentCreatedHandler);

constexpr wchar_t kWindowClass[] = L"KAVEL-OASIS-E2-WebView2-Window";
constexpr WORD kIconResource = 101;
constexpr UINT kClassStyle = 0;

std::filesystem::path executableFolder() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(buf.size() * 2);
  }
  return std::filesystem::path(buf).parent_path();
}

// Undoes, in reverse order, what openAppWindow acquired: the host's COM references, the active
// host, the loader library, COM. It owns the host, so the host outlives every release call.
struct Teardown {
  bool com = false;
  HMODULE loader = nullptr;
  std::unique_ptr<nativeWebViewHost> host;
  ~Teardown() {
    if (host) {
      if (host->controller) comMethod(host->controller, slot::kClose);
      if (host->webview) comMethod(host->webview, slot::kRelease);
      if (host->controller) comMethod(host->controller, slot::kRelease);
      if (host->env) comMethod(host->env, slot::kRelease);
      host->webview = host->controller = host->env = nullptr;
      activeHost = nullptr;
    }
    if (loader) ::FreeLibrary(loader);
    if (com) ::CoUninitialize();
  }
};

// A window destroyed before the message loop runs leaves its quit message in the thread's queue,
// where it would close the error box that follows at once.
void dropPendingQuit() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

Status failBeforeLoop(nativeWebViewHost& host, std::string message) {
  if (host.hwnd) {
    ::DestroyWindow(host.hwnd);
    host.hwnd = nullptr;
  }
  dropPendingQuit();
  return fail(std::move(message));
}

Status openAppWindow(const WindowSpec& spec) {
  // The window, COM and every callback stay on this thread (a C++ thread is its OS thread).
  Teardown teardown;

  HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (hr < 0) return fail("initialize COM STA: " + hex32(static_cast<unsigned long>(hr)));
  teardown.com = true;

  // Never the search path: only the loader next to the program may be used.
  std::filesystem::path loaderPath = executableFolder() / L"WebView2Loader.dll";
  HMODULE loader =
      ::LoadLibraryExW(loaderPath.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!loader) {
    DWORD err = ::GetLastError();
    return fail("WebView2Loader.dll is missing. Use Setup.exe to install the official Microsoft loader next to the program (" +
                pathText(loaderPath) + "): " + systemMessage(err));
  }
  teardown.loader = loader;

  FARPROC entry = ::GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions");
  if (!entry) return fail("invalid Microsoft WebView2Loader.dll: " + systemMessage(::GetLastError()));
  auto createEnvironment = reinterpret_cast<CreateEnvironmentWithOptions>(reinterpret_cast<AnySlot>(entry));

  teardown.host = std::make_unique<nativeWebViewHost>();
  nativeWebViewHost* host = teardown.host.get();
  host->baseURL = spec.url;
  host->callbackVtableEnv = {callbackQueryInterface, callbackAddRef, callbackRelease, environmentCompleted};
  host->callbackVtableController = {callbackQueryInterface, callbackAddRef, callbackRelease, controllerCompleted};
  host->environmentCallback = {&host->callbackVtableEnv, 1, kIIDEnvironmentCompleted};
  host->controllerCallback = {&host->callbackVtableController, 1, kIIDControllerCompleted};
  activeHost = host;

  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  HCURSOR cursor = ::LoadCursorW(nullptr, IDC_ARROW);
  HICON icon = ::LoadIconW(instance, MAKEINTRESOURCEW(kIconResource));
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = kClassStyle;
  wc.lpfnWndProc = onWinMessage;
  wc.hInstance = instance;
  wc.hIcon = icon;
  wc.hIconSm = icon;
  wc.hCursor = cursor;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  wc.lpszClassName = kWindowClass;
  if (!::RegisterClassExW(&wc)) return fail("register Windows application window: " + systemMessage(::GetLastError()));

  // Created hidden: it is shown once the runtime has accepted the environment request.
  std::wstring title = widen(spec.title);
  host->hwnd = ::CreateWindowExW(0, kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                 spec.width, spec.height, nullptr, nullptr, instance, nullptr);
  if (!host->hwnd) return fail("create native application window: " + systemMessage(::GetLastError()));

  if (spec.profileDir.empty()) {
    return failBeforeLoop(*host,
                          "Windows LOCALAPPDATA is unavailable; refusing to store WebView2 profile in a shared temporary "
                          "directory");
  }
  if (auto made = defaultPlatform().createPrivateDirectories(spec.profileDir); !made) {
    return failBeforeLoop(*host, "create WebView2 profile directory: " + made.error().message);
  }

  // No browser folder: the installed Evergreen runtime. No options.
  hr = createEnvironment(nullptr, spec.profileDir.c_str(), nullptr, &host->environmentCallback);
  if (hr < 0) {
    return failBeforeLoop(*host, "start WebView2 Runtime (" + hex32(static_cast<unsigned long>(hr)) +
                                     "). Install the Evergreen WebView2 Runtime from Microsoft");
  }

  ::ShowWindow(host->hwnd, SW_SHOW);
  ::UpdateWindow(host->hwnd);

  MSG msg;
  for (;;) {
    BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) break;
    if (got == -1) return fail("Windows message loop: " + systemMessage(::GetLastError()));
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  // The window is gone (WM_DESTROY posted the quit message).
  host->hwnd = nullptr;
  if (host->asyncErr) return std::unexpected(*host->asyncErr);
  return ok();
}

class WebView2WindowHost final : public WindowHost {
 public:
  Status run(const WindowSpec& spec) override { return openAppWindow(spec); }

  // A modal box with no owner, the error icon and one OK button. The text also goes to standard
  // error, where a start from a console or a test can read it.
  void showMessage(const std::string& title, const std::string& text) override {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
    std::wstring t = widen(title);
    std::wstring m = widen(text);
    ::MessageBoxW(nullptr, m.c_str(), t.c_str(), MB_ICONERROR | MB_OK);
  }
};

}  // namespace

std::unique_ptr<WindowHost> makeNativeWindowHost() { return std::make_unique<WebView2WindowHost>(); }

}  // namespace halvane::platform

#pragma once
// Text helpers of the Windows implementation: UTF-8 (the program's texts) to and from UTF-16 (every
// Windows call), the system's message for an error code, paths as UTF-8 and environment values.
// Kept out of the platform headers that every layer sees: it includes <windows.h>.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace halvane::platform {

inline std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

inline std::string narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  }
  return out;
}

inline std::string pathText(const std::filesystem::path& p) { return narrow(p.native()); }

// "0x%08X" of a 32-bit code (HRESULT, NTSTATUS, Win32 error).
inline std::string hex32(unsigned long code) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(code));
  return buf;
}

// The system's own text for a Win32 error code, without its trailing line break; the code in
// hexadecimal when the system has no text for it.
inline std::string systemMessage(DWORD err) {
  wchar_t* text = nullptr;
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, err, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  if (n > 0 && text) out = narrow(std::wstring_view(text, n));
  if (text) ::LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  if (out.empty()) out = "system error " + hex32(err);
  return out;
}

// The variable's value; empty when it is unset or empty.
inline std::wstring environmentValue(const wchar_t* name) {
  DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring v(n, L'\0');
  DWORD got = ::GetEnvironmentVariableW(name, v.data(), n);
  if (got == 0 || got >= n) return {};
  v.resize(got);
  return v;
}

}  // namespace halvane::platform

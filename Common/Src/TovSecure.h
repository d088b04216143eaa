// Bounded copies of wide strings into fixed buffers.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int TOV_EINVAL = 22;
constexpr int TOV_ERANGE = 34;

// Copies (or appends) pszSource into pszDest of nCapacity characters, the
// terminator included. Returns 0, TOV_EINVAL or TOV_ERANGE; on an error a
// usable destination is left empty and one error line names the caller's
// source location. Never writes past nCapacity. The first call of the
// process installs TovSecureInvalidParameterHandler (once, thread-safe).
int TovSafeCopy(const wchar_t* pszFile, int nLine, wchar_t* pszDest, size_t nCapacity, const wchar_t* pszSource);
int TovSafeCat(const wchar_t* pszFile, int nLine, wchar_t* pszDest, size_t nCapacity, const wchar_t* pszSource);

// Fixed-capacity forms for the agent's two buffer sizes; traced.
int TovSafeCopy(const wchar_t* pszFile, int nLine, wchar_t (&szDest)[1024], const wchar_t* pszSource);
int TovSafeCopy(const wchar_t* pszFile, int nLine, wchar_t (&szDest)[260], const wchar_t* pszSource);
int TovSafeCat(const wchar_t* pszFile, int nLine, wchar_t (&szDest)[1024], const wchar_t* pszSource);
int TovSafeCat(const wchar_t* pszFile, int nLine, wchar_t (&szDest)[260], const wchar_t* pszSource);

// The module's own invalid-parameter hook: writes one line and returns, so
// the failing copy returns its error code. The bounded copies call the
// installed hook on every bad argument.
void TovSecureInvalidParameterHandler(const wchar_t* pszExpression, const wchar_t* pszFunction, const wchar_t* pszFile,
                                      unsigned int uLine, std::uintptr_t pReserved);

using TovInvalidParameterHandler = void (*)(const wchar_t*, const wchar_t*, const wchar_t*, unsigned int,
                                            std::uintptr_t);

// The hook in force; null until the first bounded copy of the process.
TovInvalidParameterHandler TovGetInvalidParameterHandler();

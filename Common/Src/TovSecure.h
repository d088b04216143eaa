// Bounded copies of wide strings into fixed buffers.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int TOV_EINVAL = 22;
constexpr int TOV_ERANGE = 34;

// Copies (or appends) pszSource into pszDest of nCapacity characters, the
// terminator included. Returns 0, TOV_EINVAL or TOV_ERANGE; on an error a
// usable destination is left empty and one error line names the caller's
// source location. Never writes past nCapacity.
int TovSafeCopy(const wchar_t* pszFile, int nLine, wchar_t* pszDest, size_t nCapacity,
                const wchar_t* pszSource);
int TovSafeCat(const wchar_t* pszFile, int nLine, wchar_t* pszDest, size_t nCapacity,
               const wchar_t* pszSource);

// Fixed-capacity forms for the agent's two buffer sizes; traced.
int TovSafeCopy(const wchar_t* pszFile, int nLine, wchar_t (&szDest)[1024], const wchar_t* pszSource);
int TovSafeCopy(const wchar_t* pszFile, int nLine, wchar_t (&szDest)[260], const wchar_t* pszSource);
int TovSafeCat(const wchar_t* pszFile, int nLine, wchar_t (&szDest)[1024], const wchar_t* pszSource);
int TovSafeCat(const wchar_t* pszFile, int nLine, wchar_t (&szDest)[260], const wchar_t* pszSource);

// The module's own invalid-parameter hook: writes one line and returns.
void TovSecureInvalidParameterHandler(const wchar_t* pszExpression, const wchar_t* pszFunction,
                                      const wchar_t* pszFile, unsigned int uLine,
                                      std::uintptr_t pReserved);

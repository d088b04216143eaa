#include "Common/Src/TovSecure.h"

#include <atomic>
#include <mutex>

#include "FcoeAgent/TovDebug.h"
#include "FcoeAgent/TovTraceScope.h"

namespace {

const wchar_t* const kThisModule = L"..\\..\\Common\\Src\\TovSecure";

// Linux has no C run-time invalid-parameter handler, so the module keeps its
// own: the bounded copies call it on every bad argument, as the Windows
// run-time's checked copies would before returning their error code.
std::atomic<TovInvalidParameterHandler> g_pfnHandler{nullptr};
TovInvalidParameterHandler g_pfnPreviousHandler = nullptr;  // kept, never restored
std::once_flag g_handlerOnce;

void InstallHandlerOnce() {
  std::call_once(g_handlerOnce, [] {
    g_TovDebug.Error(kThisModule, __LINE__, L"Setting invalid parameter handler to: TovSecureInvalidParameterHandler");
    g_pfnPreviousHandler = g_pfnHandler.exchange(&TovSecureInvalidParameterHandler);
  });
}

void RaiseInvalidParameter() {
  TovInvalidParameterHandler pfnHandler = g_pfnHandler.load();
  if (pfnHandler != nullptr) pfnHandler(nullptr, nullptr, nullptr, 0, 0);
}

// Length of psz, counting at most nLimit characters (returns nLimit when
// no terminator was found within them).
size_t BoundedLength(const wchar_t* psz, size_t nLimit) {
  size_t n = 0;
  while (n < nLimit && psz[n] != L'\0') ++n;
  return n;
}

// Checked copy of pszSource to pszDest + nOffset within nCapacity; the
// caller has checked pszDest and nOffset < nCapacity.
int CopyAt(wchar_t* pszDest, size_t nCapacity, size_t nOffset, const wchar_t* pszSource) {
  if (pszSource == nullptr) return TOV_EINVAL;
  const size_t nRoom = nCapacity - nOffset;  // characters left, terminator included
  const size_t nLength = BoundedLength(pszSource, nRoom);
  if (nLength >= nRoom) return TOV_ERANGE;
  // The source may overlap the destination (e.g. appending a string to itself).
  for (size_t i = 0; i < nLength; ++i) pszDest[nOffset + i] = pszSource[i];
  pszDest[nOffset + nLength] = L'\0';
  return 0;
}

int Report(const wchar_t* pszFile, int nLine, wchar_t* pszDest, size_t nCapacity, int nError) {
  if (nError == 0) return 0;
  RaiseInvalidParameter();
  if (pszDest != nullptr && nCapacity != 0) pszDest[0] = L'\0';
  if (pszDest == nullptr) {
    g_TovDebug.Error(kThisModule, __LINE__, L"TovSafeCopy ERROR: NULL == strDestination");
  } else if (nError == TOV_EINVAL) {
    g_TovDebug.Error(pszFile, nLine, L"TovSafeCopy ERROR: NULL == strSource");
  } else {
    g_TovDebug.Error(pszFile, nLine, L"TovSafeCopy ERROR: strDestination size 0, or too small");
  }
  return nError;
}

int CopyChecked(wchar_t* pszDest, size_t nCapacity, const wchar_t* pszSource) {
  if (pszDest == nullptr || nCapacity == 0) return TOV_EINVAL;
  return CopyAt(pszDest, nCapacity, 0, pszSource);
}

int CatChecked(wchar_t* pszDest, size_t nCapacity, const wchar_t* pszSource) {
  if (pszDest == nullptr || nCapacity == 0) return TOV_EINVAL;
  const size_t nUsed = BoundedLength(pszDest, nCapacity);
  if (nUsed == nCapacity) return TOV_EINVAL;  // no terminator inside the buffer
  return CopyAt(pszDest, nCapacity, nUsed, pszSource);
}

template <size_t N>
int TracedCopy(const wchar_t* pszName, bool bCat, const wchar_t* pszFile, int nLine, wchar_t (&szDest)[N],
               const wchar_t* pszSource) {
  int nResult = 0;
  CTovTraceScope trace(pszName, &nResult);
  nResult = bCat ? TovSafeCat(pszFile, nLine, szDest, N, pszSource) : TovSafeCopy(pszFile, nLine, szDest, N, pszSource);
  return nResult;
}

}  // namespace

int TovSafeCopy(const wchar_t* pszFile, int nLine, wchar_t* pszDest, size_t nCapacity, const wchar_t* pszSource) {
  InstallHandlerOnce();
  return Report(pszFile, nLine, pszDest, nCapacity, CopyChecked(pszDest, nCapacity, pszSource));
}

int TovSafeCat(const wchar_t* pszFile, int nLine, wchar_t* pszDest, size_t nCapacity, const wchar_t* pszSource) {
  InstallHandlerOnce();
  return Report(pszFile, nLine, pszDest, nCapacity, CatChecked(pszDest, nCapacity, pszSource));
}

int TovSafeCopy(const wchar_t* pszFile, int nLine, wchar_t (&szDest)[1024], const wchar_t* pszSource) {
  return TracedCopy(L"TovSafeCopy", false, pszFile, nLine, szDest, pszSource);
}

int TovSafeCopy(const wchar_t* pszFile, int nLine, wchar_t (&szDest)[260], const wchar_t* pszSource) {
  return TracedCopy(L"TovSafeCopy", false, pszFile, nLine, szDest, pszSource);
}

int TovSafeCat(const wchar_t* pszFile, int nLine, wchar_t (&szDest)[1024], const wchar_t* pszSource) {
  return TracedCopy(L"TovSafeCat", true, pszFile, nLine, szDest, pszSource);
}

int TovSafeCat(const wchar_t* pszFile, int nLine, wchar_t (&szDest)[260], const wchar_t* pszSource) {
  return TracedCopy(L"TovSafeCat", true, pszFile, nLine, szDest, pszSource);
}

void TovSecureInvalidParameterHandler(const wchar_t* /*pszExpression*/, const wchar_t* /*pszFunction*/,
                                      const wchar_t* /*pszFile*/, unsigned int /*uLine*/,
                                      std::uintptr_t /*pReserved*/) {
  g_TovDebug.Print(L"TovSecureInvalidParameterHandler : ERROR");
}

TovInvalidParameterHandler TovGetInvalidParameterHandler() { return g_pfnHandler.load(); }

// The fixed-width types and constants of the Windows interfaces that the
// agent's public classes speak in. On Linux they stand for the platform
// layer's own mechanisms (the key store stands in for the registry).
#pragma once

#ifdef _WIN32
// On Windows the types, roots, value types and result codes are the
// system's own.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else

#include <cstdint>

using DWORD = std::uint32_t;
using LONG = std::int32_t;
using BOOL = int;
using BYTE = std::uint8_t;
using ULONG = std::uint32_t;
using ULONGLONG = std::uint64_t;

// Handle of an open key of the key store. The predefined roots are the
// well-known Windows values; other handles come from the key store.
using HKEY = struct TovHKey_*;

#define TOV_PREDEFINED_HKEY(value) (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(value)))
#define HKEY_CLASSES_ROOT TOV_PREDEFINED_HKEY(0x80000000u)
#define HKEY_CURRENT_USER TOV_PREDEFINED_HKEY(0x80000001u)
#define HKEY_LOCAL_MACHINE TOV_PREDEFINED_HKEY(0x80000002u)
#define HKEY_USERS TOV_PREDEFINED_HKEY(0x80000003u)
#define HKEY_PERFORMANCE_DATA TOV_PREDEFINED_HKEY(0x80000004u)
#define HKEY_CURRENT_CONFIG TOV_PREDEFINED_HKEY(0x80000005u)
#define HKEY_DYN_DATA TOV_PREDEFINED_HKEY(0x80000006u)

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

// Result codes the agent relies on.
constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr LONG ERROR_INVALID_DATA = 13;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_DISK_FULL = 112;
constexpr LONG ERROR_BUSY = 170;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_KEY_DELETED = 1018;
constexpr LONG ERROR_REGISTRY_CORRUPT = 1015;
constexpr LONG ERROR_REGISTRY_IO_FAILED = 1016;
constexpr LONG ERROR_CHILD_MUST_BE_VOLATILE = 1021;

#endif  // _WIN32

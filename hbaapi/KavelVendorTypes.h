/*
 * KavelVendorTypes.h - records and entry points of the Kavel HBA-API vendor
 * extensions (the functions whose names begin with KAVEL_).
 *
 * The standard SNIA types (HBA_WWN, HBA_STATUS, HBA_HANDLE, HBA_ENTRYPOINTSV2,
 * ...) come from hbaapi.h / vendorhbaapi.h. Everything here is plain C so that
 * the agent, the simulated vendor library and any C client share one layout.
 * Each record carries a static assertion on its size and on every offset the
 * agent depends on; a change that moves a field fails to compile.
 *
 * Lists all follow one protocol: before the call the caller stores in
 * dwNumberOfEntries how many entries the buffer holds; the library fills as
 * many entries as fit, stores the number of entries it has, and returns
 * HBA_STATUS_ERROR_MORE_DATA when that number exceeds the caller's capacity.
 *
 * Wide text in these records and arguments is wchar_t (the platform's wide
 * character, 4 bytes on Linux), NUL-terminated; the byte offsets stay fixed.
 */
#ifndef FCOEAGENT_HBAAPI_KAVELVENDORTYPES_H
#define FCOEAGENT_HBAAPI_KAVELVENDORTYPES_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>
#include <wchar.h>

/* hbaapi.h uses struct tm without including <time.h>, so it comes after it. */
#include <hbaapi.h>
#include <vendorhbaapi.h>

#ifdef __cplusplus
#define KAVEL_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
extern "C" {
#else
#define KAVEL_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Adapter names handed across the boundary are UTF-8 in buffers of this size. */
#define KAVEL_ADAPTER_NAME_BYTES 260

/* Statuses of KAVEL_CreateVPort that the agent turns into messages of their own. */
#define KAVEL_STATUS_VPORT_WWPN_IN_USE 16 /* the WWPN is already used by a port */
#define KAVEL_STATUS_VPORT_LIMIT 17       /* no further virtual port possible */

/* Argument of KAVEL_RescanScsiBus that asks for every bus of the adapter. */
#define KAVEL_RESCAN_ALL_BUSES 0xFFFFFFFFu

/* ------------------------------------------------------------------------ */
/* Port list (KAVEL_GetFCPortList)                                          */
/* ------------------------------------------------------------------------ */

/* Values of KAVEL_PORT_ENTRY.bPortType. Types 0 and 1 are the physical port,
 * 2 and 3 NPIV virtual ports. A type-3 port is told apart from its siblings by
 * dwValueB, which its target entries repeat in KAVEL_TARGET_ENTRY.dwValue. */
#define KAVEL_PORT_TYPE_PHYSICAL 0          /* physical port logged in to a fabric */
#define KAVEL_PORT_TYPE_PHYSICAL_NOFABRIC 1 /* physical port without fabric login */
#define KAVEL_PORT_TYPE_VIRTUAL 2           /* virtual port defined by the adapter */
#define KAVEL_PORT_TYPE_VIRTUAL_CREATED 3   /* virtual port created through KAVEL_CreateVPort */

typedef struct KAVEL_PORT_ENTRY {
  HBA_WWN wwn1;              /*  0: node WWN of the port */
  HBA_WWN wwn2;              /*  8: port WWN; targets name their local port by it */
  HBA_UINT8 bReserved16;     /* 16 */
  HBA_UINT8 bPortType;       /* 17: KAVEL_PORT_TYPE_* */
  HBA_UINT8 abReserved18[6]; /* 18 */
  HBA_UINT32 dwValueA;       /* 24: FC address (N_Port id) of the port */
  HBA_UINT32 dwValueB;       /* 28: virtual-port index (0 for the physical port) */
  HBA_WWN wwnFabric1;        /* 32: fabric name */
  HBA_WWN wwnFabric2;        /* 40: WWN of the switch port the port logged in to */
  HBA_WWN wwnFabric3;        /* 48: WWN of the FCoE forwarder (FCF) */
  HBA_UINT32 dwFabricValue;  /* 56: 0 = not logged in to this fabric */
  HBA_UINT16 wFabricNumber;  /* 60: shown in the fabric's name */
  HBA_UINT8 bFabricFlag;     /* 62 */
  HBA_UINT8 bReserved63;     /* 63 */
} KAVEL_PORT_ENTRY, *PKAVEL_PORT_ENTRY;

typedef struct KAVEL_PORT_LIST {
  HBA_UINT32 dwNumberOfEntries; /* in: capacity; out: entries the adapter has */
  KAVEL_PORT_ENTRY Entries[1];  /* variable length */
} KAVEL_PORT_LIST, *PKAVEL_PORT_LIST;

KAVEL_STATIC_ASSERT(sizeof(KAVEL_PORT_ENTRY) == 64, "port entry is 64 bytes");
KAVEL_STATIC_ASSERT(offsetof(KAVEL_PORT_ENTRY, wwn1) == 0, "port WWN 1 at 0");
KAVEL_STATIC_ASSERT(offsetof(KAVEL_PORT_ENTRY, wwn2) == 8, "port WWN 2 at 8");
KAVEL_STATIC_ASSERT(offsetof(KAVEL_PORT_ENTRY, bPortType) == 17, "port type at 17");
KAVEL_STATIC_ASSERT(offsetof(KAVEL_PORT_ENTRY, dwValueA) == 24, "port value A at 24");
KAVEL_STATIC_ASSERT(offsetof(KAVEL_PORT_ENTRY, dwValueB) == 28, "port value B at 28");
KAVEL_STATIC_ASSERT(offsetof(KAVEL_PORT_ENTRY, wwnFabric1) == 32, "fabric WWN 1 at 32");
KAVEL_STATIC_ASSERT(offsetof(KAVEL_PORT_ENTRY, wwnFabric2) == 40, "fabric WWN 2 at 40");
KAVEL_STATIC_ASSERT(offsetof(KAVEL_PORT_ENTRY, wwnFabric3) == 48, "fabric WWN 3 at 48");
KAVEL_STATIC_ASSERT(offsetof(KAVEL_PORT_ENTRY, dwFabricValue) == 56, "fabric value at 56");
KAVEL_STATIC_ASSERT(offsetof(KAVEL_PORT_ENTRY, wFabricNumber) == 60, "fabric number at 60");
KAVEL_STATIC_ASSERT(offsetof(KAVEL_PORT_ENTRY, bFabricFlag) == 62, "fabric flag at 62");
KAVEL_STATIC_ASSERT(offsetof(KAVEL_PORT_LIST, Entries) == 4, "port entries follow the count");
KAVEL_STATIC_ASSERT(sizeof(KAVEL_PORT_LIST) == 68, "one-entry port list is 68 bytes");

/* ------------------------------------------------------------------------ */
/* Target list (KAVEL_GetTargetList)                                        */
/* ------------------------------------------------------------------------ */

typedef struct KAVEL_TARGET_ENTRY {
  HBA_UINT32 dwFcId;            /*  0: FC address of the target (as in HBA_FCPID.FcId) */
  HBA_UINT16 wScsiBusNumber;    /*  4: OS SCSI bus (as in HBA_SCSIID.ScsiBusNumber) */
  HBA_UINT16 wScsiTargetNumber; /* 6: OS SCSI target (HBA_SCSIID.ScsiTargetNumber) */
  HBA_WWN wwnTargetNode;        /*  8: node WWN of the target */
  HBA_WWN wwnTargetPort;        /* 16: port WWN of the target (SCSI commands go to it) */
  HBA_WWN wwnLocalPort;         /* 24: KAVEL_PORT_ENTRY.wwn2 of the port that sees it */
  HBA_UINT8 bPortType;          /* 32: KAVEL_PORT_ENTRY.bPortType of that port */
  HBA_UINT8 abReserved33[3];    /* 33 */
  HBA_UINT32 dwValue;           /* 36: KAVEL_PORT_ENTRY.dwValueB of that port */
  HBA_UINT16 wValue;            /* 40: number of LUNs the target presents */
  HBA_UINT16 wReserved42;       /* 42 */
} KAVEL_TARGET_ENTRY, *PKAVEL_TARGET_ENTRY;

typedef struct KAVEL_TARGET_LIST {
  HBA_UINT32 dwNumberOfEntries;  /* in: capacity; out: entries the adapter has */
  KAVEL_TARGET_ENTRY Entries[1]; /* variable length */
} KAVEL_TARGET_LIST, *PKAVEL_TARGET_LIST;

KAVEL_STATIC_ASSERT(sizeof(KAVEL_TARGET_ENTRY) == 44, "target entry is 44 bytes");
KAVEL_STATIC_ASSERT(offsetof(KAVEL_TARGET_ENTRY, dwFcId) == 0, "target data at 0");
KAVEL_STATIC_ASSERT(offsetof(KAVEL_TARGET_ENTRY, wwnTargetNode) == 8, "target WWN 1 at 8");
KAVEL_STATIC_ASSERT(offsetof(KAVEL_TARGET_ENTRY, wwnTargetPort) == 16, "target WWN 2 at 16");
KAVEL_STATIC_ASSERT(offsetof(KAVEL_TARGET_ENTRY, wwnLocalPort) == 24, "local port WWN at 24");
KAVEL_STATIC_ASSERT(offsetof(KAVEL_TARGET_ENTRY, bPortType) == 32, "port type at 32");
KAVEL_STATIC_ASSERT(offsetof(KAVEL_TARGET_ENTRY, dwValue) == 36, "32-bit value at 36");
KAVEL_STATIC_ASSERT(offsetof(KAVEL_TARGET_ENTRY, wValue) == 40, "16-bit value at 40");
KAVEL_STATIC_ASSERT(offsetof(KAVEL_TARGET_LIST, Entries) == 4, "target entries follow the count");
KAVEL_STATIC_ASSERT(sizeof(KAVEL_TARGET_LIST) == 48, "one-entry target list is 48 bytes");

/* ------------------------------------------------------------------------ */
/* VLAN id list (KAVEL_GetVlanIdList)                                       */
/* ------------------------------------------------------------------------ */

/* One 32-bit entry: VLAN identifier in the low 16 bits, state in the high 16. */
typedef HBA_UINT32 KAVEL_VLAN_ENTRY;

#define KAVEL_VLAN_STATE_ACTIVE 1 /* FCoE service found and in use on the VLAN */
#define KAVEL_VLAN_ENTRY_ID(e) ((HBA_UINT16)((e)&0xFFFFu))
#define KAVEL_VLAN_ENTRY_STATE(e) ((HBA_UINT16)(((e) >> 16) & 0xFFFFu))
#define KAVEL_MAKE_VLAN_ENTRY(id, state) ((KAVEL_VLAN_ENTRY)(((HBA_UINT32)(state) << 16) | ((HBA_UINT32)(id)&0xFFFFu)))

typedef struct KAVEL_VLAN_LIST {
  HBA_UINT32 dwNumberOfEntries; /* in: capacity; out: entries the adapter has */
  KAVEL_VLAN_ENTRY Entries[1];  /* variable length; entry i at byte 4 + 4 i */
} KAVEL_VLAN_LIST, *PKAVEL_VLAN_LIST;

KAVEL_STATIC_ASSERT(sizeof(KAVEL_VLAN_ENTRY) == 4, "VLAN entry is 32 bits");
KAVEL_STATIC_ASSERT(offsetof(KAVEL_VLAN_LIST, Entries) == 4, "VLAN entries follow the count");
KAVEL_STATIC_ASSERT(sizeof(KAVEL_VLAN_LIST) == 8, "one-entry VLAN list is 8 bytes");

/* Bytes of a list buffer that holds n entries (n >= 1). */
#define KAVEL_PORT_LIST_BYTES(n) (offsetof(KAVEL_PORT_LIST, Entries) + (size_t)(n) * sizeof(KAVEL_PORT_ENTRY))
#define KAVEL_TARGET_LIST_BYTES(n) (offsetof(KAVEL_TARGET_LIST, Entries) + (size_t)(n) * sizeof(KAVEL_TARGET_ENTRY))
#define KAVEL_VLAN_LIST_BYTES(n) (offsetof(KAVEL_VLAN_LIST, Entries) + (size_t)(n) * sizeof(KAVEL_VLAN_ENTRY))

/* ------------------------------------------------------------------------ */
/* FC and NIC properties (KAVEL_GetFCAndNICProperties)                      */
/* ------------------------------------------------------------------------ */

#define KAVEL_PROPERTIES_TEXT_BYTES 424
#define KAVEL_PROPERTIES_TEXT_CHARS (KAVEL_PROPERTIES_TEXT_BYTES / sizeof(wchar_t))

#define KAVEL_BOOT_FLAG_REMOTE_BOOT 0x1u /* the machine boots from an FCoE disk */
#define KAVEL_BOOT_FLAG_PAGE_FILE 0x2u   /* the page file lies on an FCoE disk */

typedef struct KAVEL_FC_NIC_PROPERTIES {
  /* 0: NUL-terminated device text of the Ethernet function, for example
   * L"\\DEVICE\\{4D36E972-E325-11CE-BFC1-08002BE10318}": the interface GUID
   * in braces is the part from the first '{' to the end. */
  wchar_t szDeviceText[KAVEL_PROPERTIES_TEXT_BYTES / sizeof(wchar_t)];
  HBA_UINT32 dwBootFlags;     /* 424: KAVEL_BOOT_FLAG_* */
  HBA_UINT32 adwReserved[3];  /* 428 */
  uint64_t ullFcoeRxDropped;  /* 440: received FCoE frames dropped by the adapter */
  uint64_t ullFipKeepAliveTx; /* 448: FIP keep-alive frames sent */
} KAVEL_FC_NIC_PROPERTIES, *PKAVEL_FC_NIC_PROPERTIES;

KAVEL_STATIC_ASSERT(sizeof(KAVEL_FC_NIC_PROPERTIES) == 456, "properties record is 456 bytes");
KAVEL_STATIC_ASSERT(offsetof(KAVEL_FC_NIC_PROPERTIES, szDeviceText) == 0, "text at 0");
KAVEL_STATIC_ASSERT(offsetof(KAVEL_FC_NIC_PROPERTIES, dwBootFlags) == 424, "boot flags at 424");
KAVEL_STATIC_ASSERT(offsetof(KAVEL_FC_NIC_PROPERTIES, ullFcoeRxDropped) == 440, "counter at 440");
KAVEL_STATIC_ASSERT(offsetof(KAVEL_FC_NIC_PROPERTIES, ullFipKeepAliveTx) == 448, "counter at 448");

/* ------------------------------------------------------------------------ */
/* Virtual-port record (KAVEL_CreateVPort, KAVEL_RemoveVPort)               */
/* ------------------------------------------------------------------------ */

typedef struct KAVEL_VPORT_RECORD {
  HBA_WWN wwnNode;          /*  0: node WWN; all zero = the physical port's node WWN */
  HBA_WWN wwnPort;          /*  8: WWPN of the virtual port */
  HBA_UINT8 abReserved[48]; /* 16: zero */
} KAVEL_VPORT_RECORD, *PKAVEL_VPORT_RECORD;

KAVEL_STATIC_ASSERT(sizeof(KAVEL_VPORT_RECORD) == 64, "virtual-port record is 64 bytes");
KAVEL_STATIC_ASSERT(offsetof(KAVEL_VPORT_RECORD, wwnPort) == 8, "WWPN at bytes 8-15");

/* ------------------------------------------------------------------------ */
/* Exported functions, looked up by name                                    */
/* ------------------------------------------------------------------------ */

#define KAVEL_NAME_InitializeLibrary "KAVEL_InitializeLibrary"
#define KAVEL_NAME_GetFCoEControllerInfo "KAVEL_GetFCoEControllerInfo"
#define KAVEL_NAME_GetFCoEControllerHandle "KAVEL_GetFCoEControllerHandle"
#define KAVEL_NAME_GetFCAndNICProperties "KAVEL_GetFCAndNICProperties"
#define KAVEL_NAME_GetTargetList "KAVEL_GetTargetList"
#define KAVEL_NAME_GetVlanIdList "KAVEL_GetVlanIdList"
#define KAVEL_NAME_GetFCPortList "KAVEL_GetFCPortList"
#define KAVEL_NAME_RescanScsiBus "KAVEL_RescanScsiBus"
#define KAVEL_NAME_SendReadCapacity16 "KAVEL_SendReadCapacity16"
#define KAVEL_NAME_GeneratePortWWN "KAVEL_GeneratePortWWN"
#define KAVEL_NAME_CreateVPort "KAVEL_CreateVPort"
#define KAVEL_NAME_RemoveVPort "KAVEL_RemoveVPort"
#define KAVEL_NAME_RegisterLibraryV2 "HBA_RegisterLibraryV2"

/* 0 = the library is ready. */
typedef HBA_STATUS (*KAVEL_InitializeLibraryFn)(void);

/* pszDevicePath: "\DEVICE\<adapter>" as wide text. On 0 the controller id is
 * set and pszAdapterName (KAVEL_ADAPTER_NAME_BYTES, zero-filled by the caller)
 * holds the library's adapter name as UTF-8; the library may fill all bytes,
 * so the caller terminates the buffer itself. */
typedef HBA_STATUS (*KAVEL_GetFCoEControllerInfoFn)(const wchar_t* pszDevicePath, HBA_UINT32* pdwControllerId,
                                                    char* pszAdapterName);

/* Opens the adapter named in UTF-8; 0 = failure. Close with CloseAdapterHandler. */
typedef HBA_HANDLE (*KAVEL_GetFCoEControllerHandleFn)(const char* pszAdapterName);

typedef HBA_STATUS (*KAVEL_GetFCAndNICPropertiesFn)(HBA_HANDLE hAdapter, KAVEL_FC_NIC_PROPERTIES* pProperties);
typedef HBA_STATUS (*KAVEL_GetTargetListFn)(HBA_HANDLE hAdapter, KAVEL_TARGET_LIST* pTargetList);
typedef HBA_STATUS (*KAVEL_GetVlanIdListFn)(HBA_HANDLE hAdapter, KAVEL_VLAN_LIST* pVLANList);
typedef HBA_STATUS (*KAVEL_GetFCPortListFn)(HBA_HANDLE hAdapter, KAVEL_PORT_LIST* pPortList);

/* dwBus: KAVEL_RESCAN_ALL_BUSES. */
typedef HBA_STATUS (*KAVEL_RescanScsiBusFn)(HBA_HANDLE hAdapter, HBA_UINT32 dwBus);

/* SCSI READ CAPACITY(16); the parameter data (SBC) goes to pRspBuf. */
typedef HBA_STATUS (*KAVEL_SendReadCapacity16Fn)(HBA_HANDLE hAdapter, HBA_WWN wwnTargetPort, HBA_UINT64 ullFcpLun,
                                                 void* pRspBuf, HBA_UINT32 dwRspBufSize, void* pSenseBuf,
                                                 HBA_UINT32 dwSenseBufSize);

/* Writes a WWPN that no port of the machine uses. */
typedef HBA_STATUS (*KAVEL_GeneratePortWWNFn)(HBA_HANDLE hAdapter, HBA_WWN* pWwpn);

/* Creates / deletes the NPIV port whose WWPN is pRecord->wwnPort. */
typedef HBA_STATUS (*KAVEL_CreateVPortFn)(HBA_HANDLE hAdapter, KAVEL_VPORT_RECORD* pRecord);
typedef HBA_STATUS (*KAVEL_RemoveVPortFn)(HBA_HANDLE hAdapter, KAVEL_VPORT_RECORD* pRecord);

/* The SNIA entry-point table as the agent and the vendor libraries compile it:
 * the agent calls the handlers by their slots, so every library that fills
 * the table must see the same layout. */
#define KAVEL_ENTRY_SLOT(n) ((n) * sizeof(void*))
KAVEL_STATIC_ASSERT(offsetof(HBA_ENTRYPOINTSV2, CloseAdapterHandler) == KAVEL_ENTRY_SLOT(6), "slot 6");
KAVEL_STATIC_ASSERT(offsetof(HBA_ENTRYPOINTSV2, GetAdapterAttributesHandler) == KAVEL_ENTRY_SLOT(7), "slot 7");
KAVEL_STATIC_ASSERT(offsetof(HBA_ENTRYPOINTSV2, GetAdapterPortAttributesHandler) == KAVEL_ENTRY_SLOT(8), "slot 8");
KAVEL_STATIC_ASSERT(offsetof(HBA_ENTRYPOINTSV2, GetPortStatisticsHandler) == KAVEL_ENTRY_SLOT(9), "slot 9");
KAVEL_STATIC_ASSERT(offsetof(HBA_ENTRYPOINTSV2, GetFcpTargetMappingHandler) == KAVEL_ENTRY_SLOT(15), "slot 15");
KAVEL_STATIC_ASSERT(offsetof(HBA_ENTRYPOINTSV2, ScsiInquiryHandler) == KAVEL_ENTRY_SLOT(21), "slot 21");
KAVEL_STATIC_ASSERT(offsetof(HBA_ENTRYPOINTSV2, ScsiReadCapacityV2Handler) == KAVEL_ENTRY_SLOT(38), "slot 38");
KAVEL_STATIC_ASSERT(sizeof(HBA_ENTRYPOINTSV2) == KAVEL_ENTRY_SLOT(54), "54 slots");

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* FCOEAGENT_HBAAPI_KAVELVENDORTYPES_H */

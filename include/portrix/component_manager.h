/* The component manager: a registry through which the image toolkit finds its codecs, and
 * global data slots (byte blobs under 32-bit ids) that the toolkit and the codecs share.
 *
 * The KMCM_ calls check their arguments (2 for a null manager or a null required argument)
 * and hand over to the KMCM_CMgr calls, which do the work without the checks. */
#ifndef PORTRIX_COMPONENT_MANAGER_H
#define PORTRIX_COMPONENT_MANAGER_H

#include "portrix/kit.h"
#include "portrix/types.h"

PORTRIX_BEGIN_DECLS

typedef struct KMCM_MANAGER KMCM_MANAGER;

/* Makes a component: stores the new object through object and returns 0, or a code. */
typedef MSTATUS (*KMCM_CREATE_FN)(KMCM_MANAGER* manager, void** object);

typedef struct KMCM_COMPONENT_INFO {
  MUInt32 id;
  MUInt32 category;
  MUInt32 sub_type;
  MUInt32 priority;
} KMCM_COMPONENT_INFO;

/* Operation table of a plug-in manager object; its first word points to it. */
typedef struct KMCM_PLUGIN_FUNCS {
  MSTATUS (*Init)(void* self, const MChar* registration_path);
  MSTATUS (*Destroy)(void* self);
  void* reserved2;
  void* reserved3;
  MSTATUS (*EnumStart)(void* self, void** cursor);
  MSTATUS (*EnumNext)(void* self, void* cursor, KMCM_COMPONENT_INFO* info);
  MSTATUS (*EnumEnd)(void* self, void* cursor);
  MSTATUS (*GetInfo)(void* self, MUInt32 id, KMCM_COMPONENT_INFO* info);
  MSTATUS (*Load)(void* self, MUInt32 id);
} KMCM_PLUGIN_FUNCS;

typedef struct KMCM_COMPONENT_RECORD {
  MUInt32 id;
  KMCM_CREATE_FN create;
  MUInt32 sequence; /* order of registration */
  MUInt32 category;
  MUInt32 sub_type;
  MUInt32 priority;
} KMCM_COMPONENT_RECORD;

typedef struct KMCM_ENUM_CURSOR {
  MInt32 index;        /* next record to report */
  void* plugin_cursor; /* null when no plug-in enumeration runs */
} KMCM_ENUM_CURSOR;

typedef struct KMCM_GLOBAL_SLOT {
  MUInt32 id;
  MInt32 size; /* bytes stored */
  void* data;  /* size rounded up to 4 bytes, from the manager's memory handle */
} KMCM_GLOBAL_SLOT;

struct KMCM_MANAGER {
  KDK_DARRAY* components; /* KMCM_COMPONENT_RECORD, ascending id */
  KDK_DARRAY* globals;    /* KMCM_GLOBAL_SLOT, in order of creation */
  MMEM_HANDLE memory;
  MUInt32 next_sequence;
  void* plugin_manager; /* first word: KMCM_PLUGIN_FUNCS*; null when none */
};

PORTRIX_ASSERT_SIZE(KMCM_COMPONENT_INFO, 16);

/* Component ids and categories. */
#define KMCM_ID_PLUGIN_MGR 0x81000010u
#define KMCM_CATEGORY_PLUGIN_MGR 0x120u
#define KMCM_SUBTYPE_PLUGIN_MGR 0x110u
#define KMCM_CATEGORY_DECODER 0x01000000u
#define KMCM_CATEGORY_ENCODER 0x02000000u

/* Global data ids. */
#define KMCM_GD_MEM_HANDLE 0x80000001u   /* 4-byte memory handle for codecs (absent: heap) */
#define KMCM_GD_DYN_REG_PATH 0x80000003u /* NUL-terminated dynamic registration path */
#define KMCM_GD_IRAM_FLAG 0x92000001u    /* 4-byte flag read by the codecs' allocators */
#define KMCM_GD_PP_POOL 0x92000002u      /* the toolkit's pool of conversion handles */
#define KMCM_GD_PP_POOL_FREE 0x92000003u /* 4-byte pointer to the pool's teardown */
#define KMCM_GD_JPEG_INDEX_INTERVAL 0x92000005u
#define KMCM_GD_JPEG_INBUF_SIZE 0x92000006u
#define KMCM_GD_JPEG_OPTION 0x92000007u
#define KMCM_GD_PP_YUV_BITS 0x92000010u
#define KMCM_GD_PP_YUV_BITS_ON 0x92000011u

/* The pool teardown stored in KMCM_GD_PP_POOL_FREE; KMCM_Destroy calls it with the data of
 * KMCM_GD_PP_POOL. */
typedef void (*KMCM_POOL_FREE_FN)(void* pool);

/* 0; 2 null out; 4 no memory. A new manager holds the plug-in manager's record. */
PORTRIX_API MSTATUS KMCM_Create(MMEM_HANDLE memory, KMCM_MANAGER** out);
PORTRIX_API MSTATUS KMCM_Destroy(KMCM_MANAGER* manager);
/* 0; 5 when the id is registered already; 4 when the registry cannot grow. */
PORTRIX_API MSTATUS KMCM_RegisterEx(KMCM_MANAGER* manager, MUInt32 id, MUInt32 category,
                                    MUInt32 sub_type, MUInt32 priority, KMCM_CREATE_FN create);
/* The create function's result; 1 when the id is not registered. */
PORTRIX_API MSTATUS KMCM_CreateComponent(KMCM_MANAGER* manager, MUInt32 id, void** object);
PORTRIX_API MSTATUS KMCM_GetComponentInfo(KMCM_MANAGER* manager, MUInt32 id,
                                          KMCM_COMPONENT_INFO* info);
/* Enumeration in ascending id order; Next gives 5 when all were reported. The cursor is
 * cleared when the start fails, and End accepts it then. */
PORTRIX_API MSTATUS KMCM_EnumComponentStart(KMCM_MANAGER* manager, KMCM_ENUM_CURSOR** cursor);
PORTRIX_API MSTATUS KMCM_EnumComponentNext(KMCM_MANAGER* manager, KMCM_ENUM_CURSOR* cursor,
                                           KMCM_COMPONENT_INFO* info);
PORTRIX_API MSTATUS KMCM_EnumComponentEnd(KMCM_MANAGER* manager, KMCM_ENUM_CURSOR* cursor);
/* Copies size bytes into slot id. A slot that holds at least size bytes keeps its stored
 * size; a smaller one is replaced. 2 null data or size < 1; 4 no memory. */
PORTRIX_API MSTATUS KMCM_SetGlobalData(KMCM_MANAGER* manager, MUInt32 id, const void* data,
                                       MInt32 size);
/* Copies the stored bytes; 1 absent, 9 when they exceed size (buffer untouched). */
PORTRIX_API MSTATUS KMCM_GetGlobalData(KMCM_MANAGER* manager, MUInt32 id, void* buffer,
                                       MUInt32 size);
/* The slot's own data address, written only when size covers the stored size (0 either
 * way); 1 absent; 2 null out or size < 1. The manager owns the data. */
PORTRIX_API MSTATUS KMCM_GetGlobalDataPtr(KMCM_MANAGER* manager, MUInt32 id, void** data,
                                          MUInt32 size);
PORTRIX_API MSTATUS KMCM_RemoveGlobalData(KMCM_MANAGER* manager, MUInt32 id);
PORTRIX_API MSTATUS KMCM_SetDynComponentRegPath(KMCM_MANAGER* manager, const MChar* path);
PORTRIX_API MSTATUS KMCM_GetVersionInfo(MUInt32* major, MUInt32* minor, MUInt32* build, MChar* text,
                                        MUInt32 length);

/* The layer beneath, without the argument checks. */
PORTRIX_API KMCM_MANAGER* KMCM_CMgrCreate(MMEM_HANDLE memory);
PORTRIX_API MSTATUS KMCM_CMgrDestroy(KMCM_MANAGER* manager);
PORTRIX_API MSTATUS KMCM_CMgrRegisterEx(KMCM_MANAGER* manager, MUInt32 id, MUInt32 category,
                                        MUInt32 sub_type, MUInt32 priority, KMCM_CREATE_FN create);
/* 5 when the id is absent. */
PORTRIX_API MSTATUS KMCM_CMgrUnregister(KMCM_MANAGER* manager, MUInt32 id);
PORTRIX_API MSTATUS KMCM_CMgrCreateComponent(KMCM_MANAGER* manager, MUInt32 id, void** object);
PORTRIX_API MSTATUS KMCM_CMgrGetComponentInfo(KMCM_MANAGER* manager, MUInt32 id,
                                              KMCM_COMPONENT_INFO* info);
PORTRIX_API MSTATUS KMCM_CMgrEnumComponentStart(KMCM_MANAGER* manager, KMCM_ENUM_CURSOR** cursor);
PORTRIX_API MSTATUS KMCM_CMgrEnumComponentNext(KMCM_MANAGER* manager, KMCM_ENUM_CURSOR* cursor,
                                               KMCM_COMPONENT_INFO* info);
PORTRIX_API MSTATUS KMCM_CMgrEnumComponentEnd(KMCM_MANAGER* manager, KMCM_ENUM_CURSOR* cursor);
/* The record's position, or -1. */
PORTRIX_API MInt32 KMCM_CMgrLocateComponent(KMCM_MANAGER* manager, MUInt32 id);
/* The first position whose id is >= id; *found is 1 when it is equal. */
PORTRIX_API MInt32 KMCM_CMgrLocateComponentIDPos(KMCM_MANAGER* manager, MUInt32 id, MBool* found);
/* The slot's index, or -1. */
PORTRIX_API MInt32 KMCM_CMgrLocateGlobalData(KMCM_MANAGER* manager, MUInt32 id);
PORTRIX_API MSTATUS KMCM_CMgrSetGlobalData(KMCM_MANAGER* manager, MUInt32 id, const void* data,
                                           MInt32 size);
PORTRIX_API MSTATUS KMCM_CMgrGetGlobalData(KMCM_MANAGER* manager, MUInt32 id, void* buffer,
                                           MUInt32 size);
PORTRIX_API MSTATUS KMCM_CMgrGetGlobalDataPtr(KMCM_MANAGER* manager, MUInt32 id, void** data,
                                              MUInt32 size);
PORTRIX_API MSTATUS KMCM_CMgrRemoveGlobalData(KMCM_MANAGER* manager, MUInt32 id);
PORTRIX_API MSTATUS KMCM_CMgrFreeOneGlobalData(KMCM_MANAGER* manager, MInt32 index);
PORTRIX_API MSTATUS KMCM_CMgrFreeAllGlobalData(KMCM_MANAGER* manager);
PORTRIX_API MSTATUS KMCM_CMgrSetDynCompRegPath(KMCM_MANAGER* manager, const MChar* path);

/* The plug-in manager's create function: there is no plug-in manager in this library, so it
 * stores null and gives 3 (2 for a null argument). */
PORTRIX_API MSTATUS MPlugInMgr_Create(KMCM_MANAGER* manager, void** object);

PORTRIX_END_DECLS

#endif /* PORTRIX_COMPONENT_MANAGER_H */

/*
 * Declares the library's entry points twice: as function-pointer types filled by looking the names
 * up in a library loaded at run time, and as extern "C" prototypes with matching signatures.
 * MAPIInitialize comes first and MAPIUninitialize last, and every interface and buffer obtained in
 * between has to be given back before the final call.
 */
#pragma once

// The entry points of the MAPI library, as function-pointer types for loading
// it at run time, and the prototypes the provider library exports.

#include "outlook/mapi/mapiinterfaces.h"

using LPMAPIINITIALIZE = HRESULT(MAPI_STDCALL*)(LPVOID lpMapiInit);
using LPMAPIUNINITIALIZE = void(MAPI_STDCALL*)();
using LPMAPILOGONEX = HRESULT(MAPI_STDCALL*)(ULONG_PTR ulUIParam, LPTSTR lpszProfileName, LPTSTR lpszPassword,
                                             ULONG flFlags, LPMAPISESSION* lppSession);
using LPMAPIALLOCATEBUFFER = SCODE(MAPI_STDCALL*)(ULONG cbSize, LPVOID* lppBuffer);
using LPMAPIALLOCATEMORE = SCODE(MAPI_STDCALL*)(ULONG cbSize, LPVOID lpObject, LPVOID* lppBuffer);
using LPMAPIFREEBUFFER = ULONG(MAPI_STDCALL*)(LPVOID lpBuffer);
using LPMAPIADMINPROFILES = HRESULT(MAPI_STDCALL*)(ULONG ulFlags, LPPROFADMIN* lppProfAdmin);
using LPFGETCOMPONENTPATH = BOOL(MAPI_STDCALL*)(LPCSTR szComponent, LPSTR szQualifier, LPSTR szDllPath,
                                                DWORD cchBufferSize, BOOL fInstallComponent);

extern "C" {
// Each successful call is balanced by one MAPIUninitialize.
HRESULT MAPI_STDCALL MAPIInitialize(LPVOID lpMapiInit);
void MAPI_STDCALL MAPIUninitialize();
HRESULT MAPI_STDCALL MAPILogonEx(ULONG_PTR ulUIParam, LPTSTR lpszProfileName, LPTSTR lpszPassword,
                                 ULONG flFlags, LPMAPISESSION* lppSession);
SCODE MAPI_STDCALL MAPIAllocateBuffer(ULONG cbSize, LPVOID* lppBuffer);
// Links the new block to lpObject, so the whole chain is released by a single MAPIFreeBuffer call
// on the parent block.
SCODE MAPI_STDCALL MAPIAllocateMore(ULONG cbSize, LPVOID lpObject, LPVOID* lppBuffer);
// Frees a buffer from MAPIAllocateBuffer together with every block chained to it by
// MAPIAllocateMore.
ULONG MAPI_STDCALL MAPIFreeBuffer(LPVOID lpBuffer);
HRESULT MAPI_STDCALL MAPIAdminProfiles(ULONG ulFlags, LPPROFADMIN* lppProfAdmin);
BOOL MAPI_STDCALL FGetComponentPath(LPCSTR szComponent, LPSTR szQualifier, LPSTR szDllPath,
                                    DWORD cchBufferSize, BOOL fInstallComponent);
}

/*
 * Names the interface and property-set identifiers as compile-time constants, most of them built
 * by MapiOleGuid from a single varying first field. These values are passed to MAPI objects to
 * request interfaces and to name property sets, so each one must match the ABI bit for bit.
 */
#pragma once

// Interface identifiers and property-set GUIDs of the MAPI ABI. MAPI's own
// identifiers share one pattern: {XXXXXXXX-0000-0000-C000-000000000046}.

#include "outlook/mapi/mapidefs.h"

// Fills in only Data1, while Data2 and Data3 stay zero and the eight Data4 bytes are fixed. For
// example, MapiOleGuid(0x0000000C) and MapiOleGuid(0x00020300) differ only in their first four
// bytes. Being constexpr, every constant built from it is constant-initialised, so no static
// initialisation order applies.
constexpr GUID MapiOleGuid(uint32_t data1) {
    return GUID{data1, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
}

inline constexpr IID IID_IUnknown = MapiOleGuid(0x00000000);
inline constexpr IID IID_IStream = MapiOleGuid(0x0000000C);
// This one does not follow the shared pattern, so it is spelled out field by field instead of
// being derived from MapiOleGuid.
inline constexpr IID IID_ISequentialStream =
    GUID{0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};

inline constexpr IID IID_IMAPISession = MapiOleGuid(0x00020300);
inline constexpr IID IID_IMAPITable = MapiOleGuid(0x00020301);
inline constexpr IID IID_IMAPIAdviseSink = MapiOleGuid(0x00020302);
inline constexpr IID IID_IMAPIProp = MapiOleGuid(0x00020303);
inline constexpr IID IID_IProfSect = MapiOleGuid(0x00020304);
inline constexpr IID IID_IMAPIStatus = MapiOleGuid(0x00020305);
inline constexpr IID IID_IMsgStore = MapiOleGuid(0x00020306);
inline constexpr IID IID_IMessage = MapiOleGuid(0x00020307);
inline constexpr IID IID_IAttachment = MapiOleGuid(0x00020308);
inline constexpr IID IID_IAddrBook = MapiOleGuid(0x00020309);
inline constexpr IID IID_IMailUser = MapiOleGuid(0x0002030A);
inline constexpr IID IID_IMAPIContainer = MapiOleGuid(0x0002030B);
inline constexpr IID IID_IMAPIFolder = MapiOleGuid(0x0002030C);
inline constexpr IID IID_IABContainer = MapiOleGuid(0x0002030D);
inline constexpr IID IID_IDistList = MapiOleGuid(0x0002030E);
inline constexpr IID IID_IProfAdmin = MapiOleGuid(0x0002031C);
inline constexpr IID IID_IMsgServiceAdmin = MapiOleGuid(0x0002031D);

inline constexpr GUID PS_MAPI = MapiOleGuid(0x00020328);
inline constexpr GUID PS_PUBLIC_STRINGS = MapiOleGuid(0x00020329);
inline constexpr GUID PSETID_Appointment = MapiOleGuid(0x00062002);
inline constexpr GUID PSETID_Task = MapiOleGuid(0x00062003);
inline constexpr GUID PSETID_Address = MapiOleGuid(0x00062004);
inline constexpr GUID PSETID_Common = MapiOleGuid(0x00062008);
inline constexpr GUID PSETID_Log = MapiOleGuid(0x0006200A);
inline constexpr GUID PSETID_Note = MapiOleGuid(0x0006200E);

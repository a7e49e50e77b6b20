/*
 * Recognizes GIF, JPEG and BMP data by its leading bytes. Every change goes through set, which
 * drops the bytes of an unrecognized format and then calls OnChange.
 */
#include "model/contactpicture.h"

TPictureFormat TContactPicture::DetectFormat(const QByteArray& data) {
    if (data.startsWith("GIF")) return TPictureFormat::pfGIF;
    // JPEG data begins with the bytes FF D8.
    if (data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0xFF &&
        static_cast<unsigned char>(data[1]) == 0xD8)
        return TPictureFormat::pfJPEG;
    if (data.startsWith("BM")) return TPictureFormat::pfBMP;
    return TPictureFormat::pfNone;
}

void TContactPicture::set(TPictureFormat format, const QByteArray& data) {
    FFormat = format;
    FData = format == TPictureFormat::pfNone ? QByteArray() : data;
    if (OnChange) OnChange();
}

void TContactPicture::LoadFromBytes(const QByteArray& data) {
    set(DetectFormat(data), data);
}

// A null source empties the picture.
void TContactPicture::Assign(const TContactPicture* source) {
    if (source)
        set(source->FFormat, source->FData);
    else
        set(TPictureFormat::pfNone, {});
}

void TContactPicture::Clear() {
    set(TPictureFormat::pfNone, {});
}

#pragma once

#include <QByteArray>
#include <functional>

// The picture of a contact, kept in the bytes of its own file format. Only
// GIF, JPEG and BMP are taken (as the database's readers expect); any other
// format, PNG included, leaves the picture empty without error.
enum class TPictureFormat { pfNone, pfGIF, pfJPEG, pfBMP };

class TContactPicture {
public:
    TContactPicture() = default;
    TContactPicture(const TContactPicture&) = delete;
    TContactPicture& operator=(const TContactPicture&) = delete;

    static TPictureFormat DetectFormat(const QByteArray& data);

    bool HasImage() const { return FFormat != TPictureFormat::pfNone; }
    TPictureFormat Format() const { return FFormat; }
    // The image in its own format; empty without image.
    const QByteArray& Data() const { return FData; }

    // Takes an image file's bytes; an unknown format empties the picture.
    void LoadFromBytes(const QByteArray& data);
    void Assign(const TContactPicture* source);
    void Clear();

    // Called after every change made through the operations above.
    std::function<void()> OnChange;

private:
    void set(TPictureFormat format, const QByteArray& data);
    TPictureFormat FFormat = TPictureFormat::pfNone;
    QByteArray FData;
};

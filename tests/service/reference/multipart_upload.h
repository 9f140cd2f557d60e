#pragma once
// The one file part of a multipart/form-data upload (avatar, server icon).

#include <QByteArray>
#include <QString>

#include <optional>

struct MultipartUpload {
    QByteArray bytes;
    QString fileName;
    QByteArray contentType;
};

// The part named `field`; none when the body is not multipart or has no such part.
std::optional<MultipartUpload> parseMultipartUpload(const QByteArray& contentType, const QByteArray& body,
                                                    const QByteArray& field);

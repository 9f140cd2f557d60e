/*
 * Pulls one named file part out of a multipart/form-data body. It reads the boundary from the
 * Content-Type value, then walks the body from one delimiter line to the next. Each part is split
 * into headers and content at its first blank line. The first part whose form-data name equals
 * `field` is returned with its bytes, its file name and its declared type. If no part matches, or
 * the body is cut off before a closing delimiter, the result is none.
 */
#include "multipart_upload.h"

#include <QRegularExpression>

std::optional<MultipartUpload> parseMultipartUpload(const QByteArray& contentType, const QByteArray& body,
                                                    const QByteArray& field) {
    // Only the lowercased copy is compared here, so "Multipart/Form-Data" also passes.
    if (!contentType.toLower().startsWith("multipart/form-data")) return std::nullopt;
    const qsizetype b = contentType.indexOf("boundary=");
    if (b < 0) return std::nullopt;
    // "boundary=" is 9 bytes long, so the value starts at b + 9.
    QByteArray boundary = contentType.mid(b + 9).trimmed();
    // Later parameters are dropped, so `boundary=abc; charset=x` yields "abc".
    if (const qsizetype semi = boundary.indexOf(';'); semi >= 0) boundary.truncate(semi);
    // The size check keeps a lone `"` (which both starts and ends with a quote) from being cut to
    // a negative length.
    if (boundary.startsWith('"') && boundary.endsWith('"') && boundary.size() >= 2)
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        const qsizetype start = pos + delimiter.size();
        // Two dashes straight after a delimiter mark the closing delimiter, which ends the walk.
        if (body.mid(start, 2) == "--") break;
        // The CRLF before the next delimiter belongs to that delimiter, so it is kept out of the
        // part's content.
        const qsizetype next = body.indexOf("\r\n" + delimiter, start);
        if (next < 0) break;
        // The part still begins with the CRLF that ends its delimiter line, and the header block
        // follows it.
        const QByteArray part = body.mid(start, next - start);
        const qsizetype split = part.indexOf("\r\n\r\n");
        if (split >= 0) {
            const QString headers = QString::fromUtf8(part.left(split));
            static const QRegularExpression nameRe(QStringLiteral("name=\"([^\"]*)\""),
                                                   QRegularExpression::CaseInsensitiveOption);
            static const QRegularExpression fileRe(QStringLiteral("filename=\"([^\"]*)\""),
                                                   QRegularExpression::CaseInsensitiveOption);
            static const QRegularExpression typeRe(QStringLiteral("content-type:\\s*([^\\r\\n]+)"),
                                                   QRegularExpression::CaseInsensitiveOption);
            // "filename=" also contains "name=", so look for the field name in a match that is not preceded by "file".
            QString name;
            for (auto it = nameRe.globalMatch(headers); it.hasNext();) {
                const auto mm = it.next();
                // capturedStart() is where `name=` begins, so for `filename="a.png"` the four
                // characters before it are "file" and that match is skipped.
                if (mm.capturedStart() >= 4 &&
                    headers.mid(mm.capturedStart() - 4, 4).compare(QLatin1String("file"), Qt::CaseInsensitive) == 0)
                    continue;
                name = mm.captured(1);
                break;
            }
            if (name.toUtf8() == field) {
                MultipartUpload up;
                // Skips the four bytes of the blank line; what follows, up to the next delimiter's
                // CRLF, is the raw file content.
                up.bytes = part.mid(split + 4);
                up.fileName = fileRe.match(headers).captured(1);
                const QString type = typeRe.match(headers).captured(1).trimmed();
                // A part without a Content-Type header is reported as generic binary.
                up.contentType = type.isEmpty() ? QByteArray("application/octet-stream") : type.toLatin1();
                return up;
            }
        }
        // Skips the CRLF so that pos points at the next delimiter, which the loop then treats like
        // the first.
        pos = next + 2;
    }
    return std::nullopt;
}

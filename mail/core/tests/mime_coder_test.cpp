/*
 * Encodes buffers of 0, 57 and 58 bytes to base64 through in-memory streams, checks the line ends,
 * then decodes the text to prove the round trip.
 */
#include "mail/core/mime_coder.h"
#include "services/mime/transfer_codecs.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace {

QByteArray sampleBytes(int n)
{
    QByteArray data;
    for (int i = 0; i < n; ++i)
        data.append(static_cast<char>((i * 37 + 11) & 0xFF));
    return data;
}

TEST(Base64, MessageEncoderWrites76CharacterLines)
{
    // 57 bytes fill one line (57 / 3 * 4 = 76 characters); byte 58 starts a second.
    for (const auto &[size, lines] : {std::pair{0, 0}, std::pair{57, 1}, std::pair{58, 2}}) {
        QByteArray data = sampleBytes(size);
        QBuffer source(&data);
        source.open(QIODevice::ReadOnly);
        QByteArray out;
        QBuffer target(&out);
        target.open(QIODevice::WriteOnly);
        TIdMessageEncoderMIME().EncodeContent(source, target);
        EXPECT_EQ(out.count("\r\n"), lines) << size;
        if (size >= 57) {
            EXPECT_EQ(out.indexOf("\r\n"), 76);
        }
        EXPECT_EQ(DecodeBase64(out), data);
    }
}

} // namespace

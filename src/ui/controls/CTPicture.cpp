// SPDX-License-Identifier: Apache-2.0
#include "CTPicture.h"

#include "SkinImage.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace kestrune {

namespace {

// Reads a little-endian 16-bit value from bytes at and at + 1; callers check that both exist.
int Le16(const QByteArray& data, qsizetype at)
{
    return static_cast<unsigned char>(data[at]) | (static_cast<unsigned char>(data[at + 1]) << 8);
}

// Skips a chain of data sub-blocks starting at pos; false when the data ends
// before the terminating empty block.
bool SkipSubBlocks(const QByteArray& data, qsizetype& pos)
{
    while (pos < data.size()) {
        // Each sub-block starts with a length byte followed by that many data bytes, and a zero
        // length ends the chain. Example: 03 x y z 00 advances pos by 5 and returns true.
        const int length = static_cast<unsigned char>(data[pos++]);
        if (length == 0)
            return true;
        // pos may land past the end here; the loop condition then ends with false.
        pos += length;
    }
    return false;
}

bool AbsurdSide(int side)
{
    // Rejects zero, negative and oversized sides before they feed any size estimate.
    return side <= 0 || side > kMaxSkinImageSide;
}

}  // namespace

bool IsGifData(const QByteArray& data)
{
    // Only the first six bytes are checked: the two GIF version signatures.
    return data.startsWith("GIF87a") || data.startsWith("GIF89a");
}

bool ParseGif(const QByteArray& data, GifInfo& info)
{
    // The reset means a failed parse leaves no frames from an earlier call.
    info = GifInfo();
    // 13 bytes are the 6-byte signature plus the 7-byte logical screen descriptor.
    if (!IsGifData(data) || data.size() < 13)
        return false;
    info.width = Le16(data, 6);
    info.height = Le16(data, 8);
    if (AbsurdSide(info.width) || AbsurdSide(info.height))
        return false;
    const int packed = static_cast<unsigned char>(data[10]);
    qsizetype pos = 13;
    // The high bit flags a global colour table of 2^(n+1) RGB entries, where n is the low three
    // bits. Example: 0xF7 gives 256 entries, so 768 bytes are skipped.
    if (packed & 0x80)
        pos += 3 * (1 << ((packed & 7) + 1));

    GifInfo::Frame pending;
    while (pos < data.size()) {
        const int introducer = static_cast<unsigned char>(data[pos++]);
        // 0x3B is the GIF trailer that ends the stream.
        if (introducer == 0x3B)
            break;
        if (introducer == 0x21) {
            if (pos >= data.size())
                break;
            const int label = static_cast<unsigned char>(data[pos++]);
            // A graphic control extension with its 4-byte block gives the disposal (bits 2..4) and
            // the delay in hundredths of a second. Both wait in pending for the next image
            // descriptor.
            if (label == 0xF9 && pos + 5 < data.size() && data[pos] == 4) {
                pending.disposal = (static_cast<unsigned char>(data[pos + 1]) >> 2) & 7;
                pending.delay = Le16(data, pos + 2);
            }
            if (!SkipSubBlocks(data, pos))
                break;
            continue;
        }
        // 0x2C starts an image descriptor; 0x21 blocks were handled above.
        if (introducer != 0x2C)
            break;  // not a GIF block: the rest is garbage
        // The descriptor holds 9 more bytes: left, top, width, height and a packed byte.
        if (pos + 9 > data.size())
            break;
        GifInfo::Frame frame = pending;
        frame.left = Le16(data, pos);
        frame.top = Le16(data, pos + 2);
        frame.width = Le16(data, pos + 4);
        frame.height = Le16(data, pos + 6);
        const int imagePacked = static_cast<unsigned char>(data[pos + 8]);
        pos += 9;
        // A frame must also fit within kMaxSkinImageSide once its offset is added.
        if (AbsurdSide(frame.width) || AbsurdSide(frame.height) ||
            frame.left + frame.width > kMaxSkinImageSide ||
            frame.top + frame.height > kMaxSkinImageSide)
            return false;
        // A local colour table follows the same size rule as the global one.
        if (imagePacked & 0x80)
            pos += 3 * (1 << ((imagePacked & 7) + 1));
        if (pos >= data.size())
            break;
        const int codeSize = static_cast<unsigned char>(data[pos++]);
        // An LZW minimum code size outside 1..11 stops parsing, but the frames found so far are
        // kept.
        if (codeSize < 1 || codeSize > 11)
            break;
        if (!SkipSubBlocks(data, pos))
            break;  // cut off inside the image data: the frame is incomplete
        info.frames.push_back(frame);
        // The reset makes a graphic control block apply only to the frame right after it.
        pending = GifInfo::Frame();
    }
    // Parsing succeeds when at least one complete frame was found, even if it stopped early.
    return !info.frames.empty();
}

// The animation thread's shared state. The thread keeps its own reference,
// so a thread that outlives the 5 s wait still finds valid state; it never
// touches the widget once stop is set.
struct CTPicture::Runner {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    bool done = false;
    std::thread thread;
};

CTPicture::CTPicture(QWidget* parent) : QWidget(parent) {}

// Stop ends the animation thread before the frames and the widget go away.
CTPicture::~CTPicture()
{
    Stop();
}

void CTPicture::SetBackgroundColor(const QColor& colour)
{
    m_background = colour;
    // Once set, paintEvent uses this colour instead of the palette's Button colour.
    m_backgroundSet = true;
    update();
}

QSize CTPicture::sizeHint() const
{
    return m_size.isValid() ? m_size : QWidget::sizeHint();
}

int CTPicture::FrameDelayMs(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_delays.size()))
        return 0;
    return m_delays[static_cast<size_t>(index)];
}

QImage CTPicture::FrameImage(int index) const
{
    if (index < 0 || index >= FrameCount())
        return {};
    return m_frames[static_cast<size_t>(index)];
}

void CTPicture::Clear()
{
    // Stopping first means no running animation keeps posting frames for the old images.
    Stop();
    m_frames.clear();
    m_delays.clear();
    m_current = 0;
    m_size = QSize();
    update();
}

bool CTPicture::Load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that cannot be opened also clears the previous picture, as every path through
        // LoadFromMemory does.
        Clear();
        return false;
    }
    return LoadFromMemory(file.readAll());
}

bool CTPicture::SetFrames(std::vector<QImage> frames, std::vector<int> delays)
{
    m_frames = std::move(frames);
    m_delays = std::move(delays);
    m_current = 0;
    // Callers always pass at least one frame; the widget takes the first frame's size.
    m_size = m_frames.front().size();
    resize(m_size);
    update();
    return true;
}

bool CTPicture::LoadFromMemory(const QByteArray& bytes)
{
    // Clearing first means any failure below leaves an empty picture, not the old one.
    Clear();
    if (!IsGifData(bytes)) {
        QImage still = LoadSkinImageData(bytes);
        if (still.isNull())
            return false;
        return SetFrames({still.convertToFormat(QImage::Format_ARGB32_Premultiplied)}, {0});
    }

    GifInfo info;
    if (!ParseGif(bytes, info))
        return false;
    // The estimate is the logical screen size at 4 bytes per pixel for every frame. Example:
    // 500x400 with 10 frames gives 8,000,000 bytes, checked against kMaxFrameBytes before any
    // decoding.
    const qint64 frameBytes = qint64(info.width) * info.height * 4;
    if (frameBytes * static_cast<qint64>(info.frames.size()) > kMaxFrameBytes)
        return false;

    // The decoder composes each frame over the previous ones as its disposal
    // method says; frames after a broken one are dropped.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    std::vector<QImage> frames;
    std::vector<int> delays;
    // Iterating the parsed frames caps decoding at the count the size check covered, and the loop
    // stops at the first failed read.
    for (const GifInfo::Frame& frame : info.frames) {
        QImage image;
        if (!reader.read(&image) || image.isNull())
            break;
        frames.push_back(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        // A delay of 0 would spin the thread; show such frames for 100 ms.
        delays.push_back(frame.delay > 0 ? frame.delay * 10 : 100);
    }
    if (frames.empty())
        return false;
    if (frames.size() == 1)
        delays = {0};
    return SetFrames(std::move(frames), std::move(delays));
}

std::chrono::steady_clock::time_point NextFrameDue(std::chrono::steady_clock::time_point due,
                                                   std::chrono::milliseconds delay,
                                                   std::chrono::steady_clock::time_point now)
{
    // The next time is counted from the last due time so delays do not drift, and from now when
    // that is already past. Example: due 1000, delay 100: now 1050 gives 1100, but now 1250 gives
    // 1350.
    const auto next = due + delay;
    return next < now ? now + delay : next;
}

bool CTPicture::Start()
{
    Stop();
    if (!IsAnimated())
        return false;
    auto runner = std::make_shared<Runner>();
    m_runner = runner;
    // The thread gets its own copy of the delays, so a later load replacing m_delays does not
    // affect it.
    const std::vector<int> delays = m_delays;
    // The generation numbers each start, and ShowFrame calls queued by an older run are dropped
    // when they arrive.
    const int generation = ++m_generation;
    QPointer<CTPicture> self(this);
    runner->thread = std::thread([runner, delays, self, generation] {
        using Clock = std::chrono::steady_clock;
        // The thread holds the mutex throughout, except inside wait_until, which releases it while
        // waiting.
        std::unique_lock lock(runner->mutex);
        size_t index = 0;
        Clock::time_point next = Clock::now();
        while (!runner->stop) {
            // Posted under the lock: once Stop has set the flag no further
            // frame is posted, so the widget may go away safely.
            const int shown = static_cast<int>(index);
            QMetaObject::invokeMethod(
                self.data(),
                [self, shown, generation] {
                    // A frame posted just before a stop may arrive after it.
                    if (self && self->m_runner && self->m_generation == generation)
                        self->ShowFrame(shown);
                },
                Qt::QueuedConnection);
            next = NextFrameDue(next, std::chrono::milliseconds(delays[index]), Clock::now());
            // Stop's notify wakes the wait early; the predicate keeps a spurious wakeup from
            // ending it.
            runner->wake.wait_until(lock, next, [&] { return runner->stop; });
            // After the last frame the index wraps to 0, so the animation loops until stopped.
            index = (index + 1) % delays.size();
        }
        // done is set under the lock and announced, so Stop's wait_for can return.
        runner->done = true;
        runner->wake.notify_all();
    });
    return true;
}

void CTPicture::Stop()
{
    if (!m_runner)
        return;
    // m_runner is cleared before waiting, so IsRunning reports false and queued frames, which
    // check m_runner, are dropped.
    std::shared_ptr<Runner> runner = std::move(m_runner);
    m_runner.reset();
    std::unique_lock lock(runner->mutex);
    runner->stop = true;
    runner->wake.notify_all();
    // Waits at most kStopWaitMs for done; the wait releases the lock so the thread can finish its
    // loop.
    const bool ended = runner->wake.wait_for(lock, std::chrono::milliseconds(kStopWaitMs),
                                             [&] { return runner->done; });
    lock.unlock();
    // The thread is joined only if it reported done; otherwise it is detached and keeps Runner
    // alive through its own shared_ptr.
    if (ended)
        runner->thread.join();
    else
        runner->thread.detach();
}

bool CTPicture::IsRunning() const
{
    return m_runner != nullptr;
}

void CTPicture::ShowFrame(int index)
{
    // The range check drops indices that do not fit the current frame list.
    if (index < 0 || index >= FrameCount())
        return;
    m_current = index;
    emit FrameShown(index);
    update();
}

void CTPicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The fill comes first so transparent pixels in the frame show the background.
    painter.fillRect(rect(), m_backgroundSet ? m_background : palette().color(QPalette::Button));
    if (m_frames.empty())
        return;
    // The current frame is drawn unscaled at the top left.
    painter.drawImage(QPoint(0, 0), m_frames[static_cast<size_t>(m_current)]);
}

}  // namespace kestrune

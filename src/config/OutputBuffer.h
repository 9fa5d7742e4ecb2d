// Where the XML writer's bytes go: IOutputBuffer is the sink, MemBufferOutputBuffer collects
// the bytes in a task-memory ByteBuffer.
#pragma once

#include <cstdint>

#include "foundation/ByteBuffer.h"
#include "foundation/Noncopyable.h"

namespace tq::pql {

class IOutputBuffer : public Noncopyable {
public:
    // Appends `length` bytes at `data` to the output. Failures are exceptions.
    virtual void Write(const void* data, std::uint32_t length) = 0;
    virtual ~IOutputBuffer();
};

// Collects the output in memory. Growth follows the ByteBuffer rule: the needed size plus the
// larger of 128 bytes and a tenth of it, so that many small writes reallocate rarely.
class MemBufferOutputBuffer : public IOutputBuffer {
public:
    explicit MemBufferOutputBuffer(std::uint32_t capacity);
    ~MemBufferOutputBuffer() override;

    // Throws std::bad_alloc when memory runs out, OutOfRange when the size would pass 32 bits;
    // the bytes already collected stay as they were.
    void Write(const void* data, std::uint32_t length) override;

    // Hands the collected bytes to the caller; this buffer is left holding an empty one.
    ByteBuffer TakeBuffer() noexcept;

private:
    ByteBuffer buffer_;
};

}  // namespace tq::pql

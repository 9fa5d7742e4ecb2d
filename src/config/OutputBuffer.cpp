/*
 * Implements the in-memory output sink: each write is appended to one ByteBuffer, created with the
 * constructor's capacity, until TakeBuffer moves it out.
 */
#include "config/OutputBuffer.h"

#include <utility>

namespace tq::pql {

IOutputBuffer::~IOutputBuffer() = default;

MemBufferOutputBuffer::MemBufferOutputBuffer(std::uint32_t capacity) : buffer_(capacity) {}

MemBufferOutputBuffer::~MemBufferOutputBuffer() = default;

void MemBufferOutputBuffer::Write(const void* data, std::uint32_t length) { buffer_.Append(data, length); }

ByteBuffer MemBufferOutputBuffer::TakeBuffer() noexcept { return std::move(buffer_); }

}  // namespace tq::pql

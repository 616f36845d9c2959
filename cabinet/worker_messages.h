#pragma once

// What run and the worker thread send each other. The host copies every
// message through a ring buffer of its own, a few kilobytes in some hosts, so
// a path travels in a message only as long as it is, after a fixed head.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convolution/convolver.h"

namespace fernwick::cabinet {

enum class Job : std::uint32_t {
    kLoadFile = 1,   // run -> worker: path; worker -> run: filter (null when refused) and path
    kFreeFilter = 2, // run -> worker: a filter no longer played
};

struct MessageHead {
    Job job;
    std::uint32_t pathBytes; // the path's bytes that follow, its zero included; 0 for none
    convolution::ImpulseFilter* filter;
};

// A message: the head, then pathBytes of path.
inline constexpr std::size_t kMessageCapacity = sizeof(MessageHead) + 4096;

struct Message {
    alignas(MessageHead) unsigned char bytes[kMessageCapacity];

    MessageHead& head() { return *reinterpret_cast<MessageHead*>(bytes); }
    char* path() { return reinterpret_cast<char*>(bytes + sizeof(MessageHead)); }

    // The message's size for the host; the path is cut to what fits.
    std::uint32_t fill(Job job, convolution::ImpulseFilter* filter, const char* text, std::size_t length) {
        const std::size_t room = kMessageCapacity - sizeof(MessageHead) - 1;
        if (length > room)
            length = room;
        head() = MessageHead{job, text != nullptr ? static_cast<std::uint32_t>(length + 1) : 0u, filter};
        if (text != nullptr) {
            std::memcpy(path(), text, length);
            path()[length] = '\0';
        }
        return static_cast<std::uint32_t>(sizeof(MessageHead) + head().pathBytes);
    }
};

// A message the host handed over: its head copied out (the host's buffer
// need not be aligned for it), its path read in place. Not valid when it is
// too short for its head or its path, or its path is not terminated.
struct ReceivedMessage {
    MessageHead head{};
    const char* path = nullptr;
    bool valid = false;

    ReceivedMessage(std::uint32_t size, const void* data) {
        if (data == nullptr || size < sizeof(MessageHead))
            return;
        std::memcpy(&head, data, sizeof head);
        if (size != sizeof(MessageHead) + head.pathBytes)
            return;
        const char* text = static_cast<const char*>(data) + sizeof(MessageHead);
        if (head.pathBytes > 0 && text[head.pathBytes - 1] != '\0')
            return;
        path = head.pathBytes > 0 ? text : nullptr;
        valid = true;
    }
};

} // namespace fernwick::cabinet

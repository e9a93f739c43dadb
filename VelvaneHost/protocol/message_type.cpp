/*
 * Turns a message kind into its log name and writes the header that goes before a message's body.
 * The names are string literals, so a returned view stays valid for the whole run and needs no
 * copy. The header goes to the end of the caller's writer, so it has to be appended before the
 * first body field.
 */
#include "protocol/message_type.h"

namespace velvane::protocol {

std::string_view messageTypeName(VelvaneMessageType type) noexcept {
    // Without a default label, a compiler that warns about unhandled enumerators can point out a
    // kind added to the enum but not here.
    switch (type) {
    case VelvaneMessageType::hello: return "hello";
    case VelvaneMessageType::syncRequest: return "syncRequest";
    case VelvaneMessageType::syncReply: return "syncReply";
    case VelvaneMessageType::status: return "status";
    case VelvaneMessageType::play: return "play";
    case VelvaneMessageType::stop: return "stop";
    case VelvaneMessageType::goodbye: return "goodbye";
    case VelvaneMessageType::subscribe: return "subscribe";
    case VelvaneMessageType::unsubscribe: return "unsubscribe";
    case VelvaneMessageType::audio: return "audio";
    case VelvaneMessageType::streamStatus: return "streamStatus";
    case VelvaneMessageType::helloAck: return "helloAck";
    case VelvaneMessageType::hostChannelsLive: return "hostChannelsLive";
    case VelvaneMessageType::streamConfig: return "streamConfig";
    case VelvaneMessageType::reaction: return "reaction";
    case VelvaneMessageType::reactionBatch: return "reactionBatch";
    case VelvaneMessageType::crowdSnapshot: return "crowdSnapshot";
    case VelvaneMessageType::guestStats: return "guestStats";
    case VelvaneMessageType::queueSearch: return "queueSearch";
    case VelvaneMessageType::queueSearchResults: return "queueSearchResults";
    case VelvaneMessageType::queueAdd: return "queueAdd";
    case VelvaneMessageType::queueVote: return "queueVote";
    case VelvaneMessageType::queueState: return "queueState";
    case VelvaneMessageType::queueReject: return "queueReject";
    case VelvaneMessageType::syncCheckState: return "syncCheckState";
    case VelvaneMessageType::djHello: return "djHello";
    case VelvaneMessageType::djHelloAck: return "djHelloAck";
    case VelvaneMessageType::djDecision: return "djDecision";
    case VelvaneMessageType::djAudio: return "djAudio";
    case VelvaneMessageType::djLeave: return "djLeave";
    case VelvaneMessageType::djChannelInfo: return "djChannelInfo";
    case VelvaneMessageType::channelCaption: return "channelCaption";
    case VelvaneMessageType::djControl: return "djControl";
    case VelvaneMessageType::songRequest: return "songRequest";
    case VelvaneMessageType::guestMute: return "guestMute";
    case VelvaneMessageType::guestKick: return "guestKick";
    case VelvaneMessageType::guestHardResync: return "guestHardResync";
    }
    // Reached by a value that matches no enumerator, such as one cast from 0 or 40.
    return "unknown";
}

void appendMessageHeader(WireWriter& writer, VelvaneMessageType type) {
    // The appends add up to 4 + 1 + 1 + 2 = 8, the value of kMessageHeaderBytes, and the two must
    // change together. For hello the bytes are V, L, V, N, 1, 1, 0, 0.
    for (auto byte : kMessageMagic) writer.appendUInt8(byte);
    writer.appendUInt8(kProtocolVersion);
    writer.appendUInt8(rawValue(type));
    writer.appendUInt16(0);
}

}  // namespace velvane::protocol

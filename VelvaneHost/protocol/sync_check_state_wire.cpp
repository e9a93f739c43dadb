/*
 * Moves the sync check state to and from its payload bytes; write and read take the fields in the
 * same order and must be changed together.
 */
#include "protocol/sync_check_state_wire.h"

namespace velvane::protocol {

void SyncCheckStateWire::write(WireWriter& writer) const {
    writer.appendUInt8(channel);
    writer.appendUInt8(streaming);
    writer.appendUInt64(startHostNs);
    writer.appendUInt32(bpm);
    writer.appendUInt32(beatCount);
}

std::optional<SyncCheckStateWire> SyncCheckStateWire::read(WireReader& reader) {
    // 1 + 1 + 8 + 4 + 4 = 18 bytes, so this one check covers the five dereferences below.
    if (!reader.has(kWireBytes)) return std::nullopt;
    SyncCheckStateWire record;
    record.channel = *reader.readUInt8();
    record.streaming = *reader.readUInt8();
    record.startHostNs = *reader.readUInt64();
    record.bpm = *reader.readUInt32();
    record.beatCount = *reader.readUInt32();
    return record;
}

}  // namespace velvane::protocol

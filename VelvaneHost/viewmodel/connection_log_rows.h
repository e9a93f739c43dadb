#pragma once
// An engine's connection log as a keyed list (viewmodel/keyed_list_model.h) for the connection
// log panel of the host's dashboard and of the DJ page: one row per line of the log, keyed by
// the line's id, its text the line as the log's text has it (network/connection_log.h), made
// safe to draw. A repeated event changes only its own row, and a new line adds one, so the
// panel's list keeps its place and builds only the lines in view.

#include "network/connection_log.h"

#include <QByteArray>
#include <QHash>
#include <QVariant>

#include <cstdint>
#include <string>
#include <vector>

namespace velvane::viewmodel {

struct ConnectionLogRow {
    std::uint64_t id = 0;
    std::string text;

    friend bool operator==(const ConnectionLogRow&, const ConnectionLogRow&) = default;
};

// The rows of a log, oldest first.
[[nodiscard]] std::vector<ConnectionLogRow> connectionLogRows(
    const network::ConnectionLogState& log, const network::LocalTimeConverter& toLocal = network::systemLocalTime);

struct ConnectionLogRows {
    using Item = ConnectionLogRow;
    using Key = std::uint64_t;
    enum Role { lineId = Qt::UserRole + 1, line };
    [[nodiscard]] static Key key(const Item& row) { return row.id; }
    [[nodiscard]] static QHash<int, QByteArray> roleNames();
    [[nodiscard]] static QVariant data(const Item& row, int role);
};

}  // namespace velvane::viewmodel

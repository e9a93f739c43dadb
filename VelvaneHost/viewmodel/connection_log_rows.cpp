/*
 * Builds one row per log line, in the log's order, then serves its id and text by role. The text
 * is cleaned once, while the row is built, so data() only converts it.
 */
#include "viewmodel/connection_log_rows.h"

#include "viewmodel/window_values.h"

namespace velvane::viewmodel {

std::vector<ConnectionLogRow> connectionLogRows(const network::ConnectionLogState& log,
                                                const network::LocalTimeConverter& toLocal) {
    std::vector<ConnectionLogRow> rows;
    rows.reserve(log.lines.size());
    // displayLines keeps line feeds inside an entry, which displayText would replace.
    for (const auto& line : log.lines) rows.push_back({line.id, displayLines(network::connectionLogLineText(line, toLocal))});
    return rows;
}

QHash<int, QByteArray> ConnectionLogRows::roleNames() { return {{lineId, "lineId"}, {line, "line"}}; }

QVariant ConnectionLogRows::data(const Item& row, int role) {
    switch (role) {
        case lineId: return QVariant::fromValue<qulonglong>(row.id);
        case line: return QString::fromStdString(row.text);
        default: return {};
    }
}

}  // namespace velvane::viewmodel

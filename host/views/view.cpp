// SPDX-License-Identifier: MIT
#include "host/views/view.h"

#include "host/views/csvview.h"
#include "host/views/jsonview.h"
#include "host/views/plainview.h"
#include "host/views/tableview.h"

namespace fxhost {

std::unique_ptr<View> MakeView(Format format, bool table, const ViewSetup &setup)
{
    switch (format) {
    case Format::Json:
        return std::make_unique<JsonView>(setup);
    case Format::Csv:
        return std::make_unique<CsvView>(setup);
    case Format::Text:
        break;
    }
    if (table)
        return std::make_unique<TableView>(setup);
    return std::make_unique<PlainView>(setup);
}

}  // namespace fxhost

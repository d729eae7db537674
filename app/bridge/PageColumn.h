#pragma once
// The column most pages are made of: a title, a value, a graphic, in the page's colour.

#include "core/screen/ScreenModel.h"

#include <string>
#include <utility>

namespace korvel {

inline ScreenModel::Column pageColumn(std::string title, std::string value, ScreenModel::Column::Bar bar, RGB color,
                                      bool bigValue = false) {
    ScreenModel::Column c;
    c.title = std::move(title);
    c.value = std::move(value);
    c.bar = std::move(bar);
    c.color = color;
    c.bigValue = bigValue;
    return c;
}

} // namespace korvel

// The laid-out tree as JSON, for tests and tools: every node with its kind,
// its rect [x, y, w, h] in points and what it shows. Style modifiers are not
// nodes of their own here; their effect shows on the nodes below them.
#pragma once

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ui/layout.hpp"

namespace ui {

nlohmann::ordered_json layoutToJson(const Layout& layout);

// The same document as a stream of events, for readers that want no JSON
// value built (a digest of the tree). Keys come before their values.
class TreeOut {
public:
    virtual ~TreeOut() = default;
    virtual void beginObject() = 0;
    virtual void endObject() = 0;
    virtual void beginArray() = 0;
    virtual void endArray() = 0;
    virtual void key(std::string_view key) = 0;
    virtual void value(std::string_view value) = 0;
    virtual void value(double value) = 0;
    virtual void value(std::int64_t value) = 0;
    virtual void value(bool value) = 0;
    virtual void null() = 0;
};
void writeLayout(const Layout& layout, TreeOut& out);

}  // namespace ui

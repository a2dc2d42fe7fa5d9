// A streaming XML reader over expat for the parts of XLSX and ODS files.
//
// Element names arrive split into namespace URI and local name. A document type declaration is refused
// (spreadsheet parts never carry one, and it is where entity expansion attacks live), nesting deeper than
// the limit is refused, so is one piece of markup larger than its limit (the parser would hold it
// whole), and expat's own well-formedness errors end the parse with the line. A handler
// stops the parse by setting `failure`.
//
//   struct Counter : XmlHandler { void start_element(const XmlName& n, const XmlAttributes&) override { ... } };
//   auto stream = archive.open_entry("content.xml");
//   auto done = parse_xml(*stream, counter, 256);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "interchange/zip_archive.h"

namespace sheets::interchange {

struct XmlName {
  std::string_view ns;  // empty without a namespace
  std::string_view local;

  bool is(std::string_view n, std::string_view l) const { return local == l && ns == n; }
};

// The attributes of one element, as expat hands them over (name, value, name, value, ..., null).
class XmlAttributes {
 public:
  explicit XmlAttributes(const char** pairs) : pairs_(pairs) {}
  // The value of the attribute with this namespace and local name; nothing when absent.
  std::optional<std::string_view> find(std::string_view ns, std::string_view local) const;
  // The first attribute with this local name in any namespace (or none).
  std::optional<std::string_view> find_local(std::string_view local) const;

 private:
  const char** pairs_;
};

class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  virtual void start_element(const XmlName& name, const XmlAttributes& attributes) = 0;
  virtual void end_element(const XmlName& name) = 0;
  // Character data, in pieces of any size.
  virtual void characters(std::string_view text) { (void)text; }

  // Set to end the parse; the text becomes the parse's failure.
  std::optional<std::string> failure;
};

// Counts the items of one part against a cap, so that a small part cannot expand into millions of
// records; the first item past the cap ends the parse with "{part} lists more than {cap} {what}".
class ItemCap {
 public:
  ItemCap(std::string_view part, std::uint64_t cap, std::string_view what) : part_(part), cap_(cap), what_(what) {}

  // Whether one more item fits; otherwise the handler's failure is set.
  bool admit(XmlHandler& handler);

 private:
  std::string part_;
  std::uint64_t cap_;
  std::string_view what_;
  std::uint64_t count_ = 0;
};

// The most bytes of one piece of markup (a start tag with its attributes, a comment) that the parser
// holds at once; character data reaches the handler in pieces and is not limited here.
inline constexpr std::uint64_t kMaxXmlMarkupBytes = std::uint64_t{4} << 20;

// Parses the whole stream into the handler. Fails with the stream's failure, the handler's, or one of
// the XML messages naming the stream's entry.
tl::expected<void, std::string> parse_xml(ZipEntryStream& stream, XmlHandler& handler, std::size_t max_depth,
                                          std::uint64_t max_markup = kMaxXmlMarkupBytes);

}  // namespace sheets::interchange

/*
 * Streams one ZIP entry's XML through expat into an XmlHandler and enforces limits as it goes. The
 * parser uses namespace processing, so each element and attribute name arrives as a namespace URI
 * and a local name joined by '|', which split_name separates. The callbacks share a ParseState
 * that counts element depth, records where the last event began, and holds the first failure,
 * whether it came from a limit, a DOCTYPE or the handler. Once a failure is set, later callbacks
 * do nothing and the parser is stopped. parse_xml feeds the entry in 64 KiB chunks and checks that
 * the bytes not yet turned into events stay within max_markup.
 */
#include "interchange/xml_reader.h"

#include <expat.h>

#include <algorithm>
#include <array>
#include <memory>

#include <fmt/format.h>

#include "interchange/reader_messages.h"

namespace sheets::interchange {
namespace {

constexpr char kSeparator = '|';

// A name without the separator has no namespace: "uri|r" gives {"uri", "r"}, and "r" gives an
// empty namespace with local "r".
XmlName split_name(const char* qualified) {
  const std::string_view text(qualified);
  const auto bar = text.find(kSeparator);
  if (bar == std::string_view::npos) return {{}, text};
  return {text.substr(0, bar), text.substr(bar + 1)};
}

struct ParseState {
  XML_Parser parser = nullptr;
  XmlHandler* handler = nullptr;
  std::size_t depth = 0;
  std::size_t max_depth = 0;
  const std::string* entry = nullptr;
  std::optional<std::string> failure;
  // Where the last event began: the bytes fed since then are what the parser holds undelivered.
  std::uint64_t last_event = 0;

  void mark() {
    const XML_Index at = XML_GetCurrentByteIndex(parser);
    // Only positive indexes are kept, since expat reports -1 when there is no current event.
    if (at > 0) last_event = static_cast<std::uint64_t>(at);
  }

  void stop(std::string message) {
    // Only the first message is kept, but every call stops the parser.
    if (!failure) failure = std::move(message);
    XML_StopParser(parser, XML_FALSE);
  }
  // A handler's failure stops the parse after the callback that set it.
  void check_handler() {
    if (handler->failure && !failure) stop(*handler->failure);
  }
};

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* state = static_cast<ParseState*>(data);
  if (state->failure) return;
  state->mark();
  // Depth counts open elements, so the element one past max_depth fails the parse before the
  // handler sees it.
  if (++state->depth > state->max_depth) {
    state->stop(fmt::format(kXmlTooDeep, *state->entry, state->max_depth));
    return;
  }
  state->handler->start_element(split_name(name), XmlAttributes(attributes));
  state->check_handler();
}

void XMLCALL on_end(void* data, const XML_Char* name) {
  auto* state = static_cast<ParseState*>(data);
  if (state->failure) return;
  state->mark();
  --state->depth;
  state->handler->end_element(split_name(name));
  state->check_handler();
}

void XMLCALL on_characters(void* data, const XML_Char* text, int length) {
  auto* state = static_cast<ParseState*>(data);
  if (state->failure) return;
  state->mark();
  state->handler->characters(std::string_view(text, static_cast<std::size_t>(length)));
  state->check_handler();
}

// Any DOCTYPE fails the entry, so no internal subset or entity declaration is ever read.
void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto* state = static_cast<ParseState*>(data);
  state->stop(fmt::format(kXmlDoctype, *state->entry));
}

struct ParserFree {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

}  // namespace

std::optional<std::string_view> XmlAttributes::find(std::string_view ns, std::string_view local) const {
  // pairs_ is expat's null-terminated list of alternating names and values, so the loop steps two
  // at a time.
  for (const char** p = pairs_; *p != nullptr; p += 2) {
    if (split_name(p[0]).is(ns, local)) return std::string_view(p[1]);
  }
  return std::nullopt;
}

std::optional<std::string_view> XmlAttributes::find_local(std::string_view local) const {
  for (const char** p = pairs_; *p != nullptr; p += 2) {
    if (split_name(p[0]).local == local) return std::string_view(p[1]);
  }
  return std::nullopt;
}

bool ItemCap::admit(XmlHandler& handler) {
  // Counting continues past the cap, but only the first failure message is kept. check_handler
  // turns it into a stop after the current callback.
  if (++count_ <= cap_) return true;
  if (!handler.failure) handler.failure = fmt::format(kTooManyItems, part_, cap_, what_);
  return false;
}

tl::expected<void, std::string> parse_xml(ZipEntryStream& stream, XmlHandler& handler, std::size_t max_depth,
                                          std::uint64_t max_markup) {
  std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreateNS(nullptr, kSeparator));
  if (!parser) return tl::unexpected(std::string("out of memory"));
  ParseState state;
  state.parser = parser.get();
  state.handler = &handler;
  state.max_depth = max_depth;
  state.entry = &stream.name();
  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(parser.get(), on_start, on_end);
  XML_SetCharacterDataHandler(parser.get(), on_characters);
  XML_SetStartDoctypeDeclHandler(parser.get(), on_doctype);
  // External entities are never fetched: no handler is set for them.

  constexpr std::size_t kChunk = 64 * 1024;
  std::uint64_t fed = 0;
  for (;;) {
    // The chunk is read straight into expat's own buffer. A read of 0 bytes marks the end, and
    // that empty buffer is parsed as the final one.
    void* buffer = XML_GetBuffer(parser.get(), static_cast<int>(kChunk));
    if (buffer == nullptr) return tl::unexpected(std::string("out of memory"));
    auto n = stream.read(std::span<char>(static_cast<char*>(buffer), kChunk));
    if (!n) return tl::unexpected(std::move(n.error()));
    const bool last = *n == 0;
    if (XML_ParseBuffer(parser.get(), static_cast<int>(*n), last ? XML_TRUE : XML_FALSE) == XML_STATUS_ERROR) {
      // A stop from a callback also makes XML_ParseBuffer fail; the callback's own message is
      // returned instead of expat's.
      if (state.failure) return tl::unexpected(std::move(*state.failure));
      return tl::unexpected(fmt::format(kXmlMalformed, stream.name(), XML_ErrorString(XML_GetErrorCode(parser.get())),
                                        XML_GetCurrentLineNumber(parser.get())));
    }
    if (state.failure) return tl::unexpected(std::move(*state.failure));
    if (last) return {};
    fed += *n;
    // Bytes fed but not yet delivered as events bound the size of one tag or text run. With
    // max_markup at 1 MiB, 3 MiB fed and the last event at 1.5 MiB, 1.5 MiB is pending and the
    // parse fails. min keeps the difference from going below zero.
    if (fed - std::min(fed, state.last_event) > max_markup) {
      return tl::unexpected(fmt::format(kXmlMarkupTooLarge, stream.name(), max_markup >> 20));
    }
  }
}

}  // namespace sheets::interchange

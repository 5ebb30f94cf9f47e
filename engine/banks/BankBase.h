// The common base of bank, program and element records: identity attributes,
// defines ("$" names with text values) and properties (named texts).
//
// Records are plain values: copying a program copies everything it owns, so a copy
// stays valid after the bank it came from is rebuilt or destroyed. The base has a
// virtual destructor and no move operations of its own, so moving a record copies
// its base part and moves the rest.
#pragma once

#include <TVK/Strings.h>

#include <cstdint>
#include <map>

class TiXmlElement;
class TiXmlNode;

namespace tessiv::Vexa {

using TextMap = std::map<vktstring, vktstring>;

class BankBase {
public:
    BankBase() = default;
    BankBase(const BankBase&) = default;
    BankBase& operator=(const BankBase&) = default;
    virtual ~BankBase() = default;

    // Reads the children of the record's own XML element.
    virtual bool scanChildren(const TiXmlNode* node) = 0;

    // "id" (signed) and "version" (unsigned) when their whole text is a number;
    // "name", "vendor", "product" when present.
    void readAttributes(const TiXmlElement* element);
    // One "Define" child: resolves its value against the defines read so far or
    // the product's system preferences. False with `error` set when it cannot.
    bool parseDefine(const TiXmlNode* node, vktstring& error);
    // One "Property" child; false (and an error line) without "name" or "value".
    bool addProperty(const TiXmlNode* node);
    vktstring getProperty(const vktstring& key) const;
    // True when the property exists and its whole text is a number ('.' or ',').
    bool getDoubleProperty(const vktstring& key, double& out) const;

    TextMap defines;    // "$name" -> value
    TextMap properties; // name -> value
    vktstring name;
    vktstring vendor;
    vktstring product;
    int32_t id = 0;
    uint32_t version = 0;
    // Set by the catalogue for a bank imported from another maker's folder: its
    // defines are never looked up in the preferences. Not inherited by programs.
    bool oemBank = false;
};

} // namespace tessiv::Vexa

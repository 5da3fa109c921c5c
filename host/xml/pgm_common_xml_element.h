#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "h/pgm_common_xml_enum.h"
#include "host/host_export.h"

// Kinds of attribute and text content, as the attribute table stores them.
enum PGM_XML_TYPE : unsigned char {
    PGM_XML_TYPE_NONE = 0,
    PGM_XML_TYPE_BOOL = 1,    // bool
    PGM_XML_TYPE_TRI = 2,     // unsigned char, a PGM_XML_BOOL
    PGM_XML_TYPE_CHOICE = 3,  // PGM_COMMON_XML_ENUM, one of the listed words
    PGM_XML_TYPE_U32 = 4,     // uint32_t
    PGM_XML_TYPE_TEXT = 5,    // std::string
    PGM_XML_TYPE_BYTES = 6,   // PGM_COMMON_XML_BYTES
    PGM_XML_TYPE_LAST = 10,   // the largest type a constructor accepts
};

enum PGM_XML_EXIST : unsigned char {
    PGM_XML_EXIST_REQUIRED = 0,
    PGM_XML_EXIST_DEFAULTED = 1,
    PGM_XML_EXIST_OPTIONAL = 2,
};

enum PGM_XML_BOOL : unsigned char {
    PGM_XML_BOOL_FALSE = 0,
    PGM_XML_BOOL_TRUE = 1,
    PGM_XML_BOOL_TRISTATE = 2,
};

// A bytes attribute: pairs of hexadecimal digits in the description, byte 0 first.
struct HOST_EXPORT PGM_COMMON_XML_BYTES {
    uint32_t length = 0;
    std::vector<uint8_t> data;

    bool operator==(const PGM_COMMON_XML_BYTES&) const = default;
};

// One row of an element's attribute table. The attribute is given when value is not empty; the typed
// field that pointer designates always holds the value or, when not given, the default.
struct HOST_EXPORT PGM_COMMON_XML_ATTRIBUTE_INFO {
    PGM_COMMON_XML_ATTRIBUTE_INFO(std::string name, unsigned char type, unsigned char exist, std::string default_value,
                                  std::string choices, void* value);
    ~PGM_COMMON_XML_ATTRIBUTE_INFO();
    PGM_COMMON_XML_ATTRIBUTE_INFO(const PGM_COMMON_XML_ATTRIBUTE_INFO&) = default;
    PGM_COMMON_XML_ATTRIBUTE_INFO& operator=(const PGM_COMMON_XML_ATTRIBUTE_INFO&) = default;

    std::string name;
    std::string value;
    std::string default_value;
    std::string choices;  // words joined by "|"
    unsigned char type;
    unsigned char exist;
    void* pointer;
};

struct PGM_COMMON_XML_ELEMENT_INFO {
    PGM_COMMON_XML_ENUM class_type = PGM_COMMON_XML_ENUM__INVALID__;
    PGM_COMMON_XML_ENUM sub_class_type = PGM_COMMON_XML_ENUM__INVALID__;  // the kind, whose word is the tag
};

// The base of every element of a description. A parent owns its children: get_childs() holds them in
// file order, and the typed lists of a derived class are views of that list that own nothing.
class HOST_EXPORT PGM_COMMON_XML_ELEMENT {
public:
    // Positions of the control attributes, which every element has before its own.
    static constexpr uint32_t IF_CONTINUE = 0;
    static constexpr uint32_t IF_SKIP = 1;
    static constexpr uint32_t HIDDEN = 2;
    static constexpr uint32_t FIRST_OWN_ATTRIBUTE = 3;

    // content_type, content_exist, default text, choices and pointer describe the text content.
    PGM_COMMON_XML_ELEMENT(PGM_COMMON_XML_ENUM class_type, PGM_COMMON_XML_ENUM sub_class_type,
                           unsigned char content_type, unsigned char content_exist, std::string default_text,
                           std::string choices, void* content);
    virtual ~PGM_COMMON_XML_ELEMENT();
    PGM_COMMON_XML_ELEMENT(const PGM_COMMON_XML_ELEMENT&) = delete;
    PGM_COMMON_XML_ELEMENT& operator=(const PGM_COMMON_XML_ELEMENT&) = delete;

    // Applies the defaults of the attributes and content registered since the last call.
    void init_check();

    // Position in attribute_info, or -1 for a name the element does not have.
    int32_t get_attribute_index(const std::string& name) const;
    bool is_attribute_empty(const std::string& name) const;

    // Set the typed field and the text, converting as the parser does; "" or "_INVALID__" makes the
    // attribute not given and puts back its default. An unknown name or an unfit value is an
    // internal error.
    void write_attribute_string(const std::string& name, const std::string& text);
    void write_attribute_value(const std::string& name, uint32_t value);
    void write_attribute_enum(const std::string& name, PGM_COMMON_XML_ENUM value);
    void write_string(const std::string& text);
    void write_value(uint32_t value);

    const std::vector<PGM_COMMON_XML_ELEMENT*>& get_childs() const { return m_childs; }
    // Takes the child over, before the given child or, with null, at the end.
    void add_child(PGM_COMMON_XML_ELEMENT* child, PGM_COMMON_XML_ELEMENT* before = nullptr);
    // Takes the child out; without destroy the caller owns it afterwards.
    void remove_child(PGM_COMMON_XML_ELEMENT* child, bool destroy);
    // On an element without children: takes the list over.
    void set_childs(std::vector<PGM_COMMON_XML_ELEMENT*>& childs);
    // Forgets every child without destroying one.
    void ungroup_all_child();
    // By sub-class (or, without by_sub_class, by class); _INVALID__ counts and finds any child.
    uint32_t get_child_count(PGM_COMMON_XML_ENUM kind = PGM_COMMON_XML_ENUM__INVALID__, bool by_sub_class = true) const;
    PGM_COMMON_XML_ELEMENT* get_element(PGM_COMMON_XML_ENUM kind, uint32_t index, bool by_sub_class = true) const;

    // The typed lists' rules: whether they hold what they must (the reason in error when not), emptying
    // them, and filing one child.
    virtual bool check_child_count(std::string& error) const;
    virtual void clear_childs() {}
    virtual void group_child(PGM_COMMON_XML_ELEMENT* /*child*/) {}

    PGM_COMMON_XML_ELEMENT_INFO info;
    std::vector<PGM_COMMON_XML_ATTRIBUTE_INFO> attribute_info;
    PGM_COMMON_XML_ATTRIBUTE_INFO content_info;
    uint32_t line = 0;  // line of the description it was read from, 0 when made in code

protected:
    void add_attribute(const char* name, unsigned char type, unsigned char exist, const char* default_value,
                       const char* choices, void* value);

private:
    void regroup();

    std::string m_control[FIRST_OWN_ATTRIBUTE];  // fields of the control attributes
    std::vector<PGM_COMMON_XML_ELEMENT*> m_childs;
    size_t m_initialized = 0;  // attribute rows whose defaults are applied
    bool m_content_initialized = false;
};

// Converting a text into an attribute or content row, as the parser and the write operations do.
// Returns the reason when the text does not fit; "" and "_INVALID__" make the row not given.
HOST_EXPORT std::string pgm_xml_assign(PGM_COMMON_XML_ATTRIBUTE_INFO& row, const std::string& text);

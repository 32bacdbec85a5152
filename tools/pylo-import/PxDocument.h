#pragma once

#include "PxLib.h"

#include <cstddef>
#include <string>
#include <unordered_set>

namespace pylo::importer {

// One pxlib document that owns the memory pxlib takes for it. pxlib allocates
// through the document's callbacks, and some of its paths (a memo file given
// as a FILE handle, a failure half way through opening) never give back what
// they took; whatever is still held is released with the document. The errors
// pxlib reports are kept as text for the caller's message.
class PxDocument
{
public:
    PxDocument();
    ~PxDocument();
    PxDocument(const PxDocument&) = delete;
    PxDocument& operator=(const PxDocument&) = delete;

    pxdoc_t* get() const { return m_doc; }

    // The errors pxlib reported since the last clearErrors(), joined by "; ".
    const std::string& errors() const { return m_errors; }
    void clearErrors() { m_errors.clear(); }

    // Gives back a value pxlib allocated for the caller (a memo, a text).
    void release(void* block);

private:
    static void* allocate(pxdoc_t* doc, std::size_t size, const char* caller);
    static void* reallocate(pxdoc_t* doc, void* block, std::size_t size, const char* caller);
    static void deallocate(pxdoc_t* doc, void* block);
    static void reportError(pxdoc_t* doc, int level, const char* message, void* owner);
    static PxDocument& ownerOf(pxdoc_t* doc);

    std::unordered_set<void*> m_blocks;
    std::string m_errors;
    pxdoc_t* m_doc = nullptr;
};

} // namespace pylo::importer

/*
 * Gives pxlib an allocator whose blocks are tracked per document: the callbacks record each block
 * in the owner's set, and a block leaves the set when it is freed. The destructor lets pxlib clean
 * up first and then frees what remains. Errors come in through a callback too and are joined into
 * one string.
 */
#include "PxDocument.h"

#include <cstdlib>
#include <new>

namespace pylo::importer {

namespace {

// The document being created: pxlib allocates the document itself before the
// owner is stored in it.
thread_local PxDocument* t_creating = nullptr;

} // namespace

PxDocument::PxDocument()
{
    t_creating = this;
    m_doc = PX_new3(&PxDocument::reportError, &PxDocument::allocate, &PxDocument::reallocate, &PxDocument::deallocate,
                    this);
    t_creating = nullptr;
    if (m_doc == nullptr) {
        for (void* block : m_blocks) {
            std::free(block);
        }
        throw std::bad_alloc();
    }
}

PxDocument::~PxDocument()
{
    // PX_delete calls back into deallocate(), which erases from m_blocks, so the loop over the set
    // may start only after it has returned.
    PX_delete(m_doc);
    for (void* block : m_blocks) {
        std::free(block);
    }
}

void PxDocument::release(void* block)
{
    if (block != nullptr) {
        deallocate(m_doc, block);
    }
}

PxDocument& PxDocument::ownerOf(pxdoc_t* doc)
{
    // The user data is the `this` given to PX_new3. Until pxlib has stored it in the document,
    // only t_creating, set around that call, can name the owner.
    if (doc != nullptr && doc->errorhandler_user_data != nullptr) {
        return *static_cast<PxDocument*>(doc->errorhandler_user_data);
    }
    return *t_creating;
}

void* PxDocument::allocate(pxdoc_t* doc, std::size_t size, const char*)
{
    PxDocument& owner = ownerOf(doc);
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) {
        owner.m_blocks.insert(block);
    }
    return block;
}

void* PxDocument::reallocate(pxdoc_t* doc, void* block, std::size_t size, const char*)
{
    PxDocument& owner = ownerOf(doc);
    void* moved = std::realloc(block, size == 0 ? 1 : size);
    if (moved != nullptr) {
        owner.m_blocks.erase(block);
        owner.m_blocks.insert(moved);
    }
    return moved;
}

void PxDocument::deallocate(pxdoc_t* doc, void* block)
{
    // pxlib frees the document itself last, through its own callback.
    PxDocument& owner = ownerOf(doc);
    // A pointer that is not in the set, null included, is ignored.
    if (owner.m_blocks.erase(block) > 0) {
        std::free(block);
    }
}

void PxDocument::reportError(pxdoc_t*, int level, const char* message, void* owner)
{
    if (level == PX_Warning || owner == nullptr || message == nullptr) {
        return;
    }
    auto* document = static_cast<PxDocument*>(owner);
    if (!document->m_errors.empty()) {
        document->m_errors += "; ";
    }
    document->m_errors += message;
}

} // namespace pylo::importer

// Intrusive doubly linked list: nodes carry mPrevNode and mNextNode; the list owns nothing.
#pragma once

#include "Common/Base.h"

namespace Tivor {

// Base that gives a node type its two link fields.
template <typename Node> struct LinkNode {
    Node* mPrevNode = nullptr;
    Node* mNextNode = nullptr;
};

// Captures the neighbours when set, so the current node may be unlinked and freed during a walk.
template <typename Node> class LinkIterator {
public:
    LinkIterator() = default;
    explicit LinkIterator(Node* node) { Set(node); }

    // Both neighbours are copied here and not refreshed later. An iterator kept while a node
    // beside it is inserted or removed still leads along the old links.
    void Set(Node* node) {
        mNode = node;
        mPrev = node ? node->mPrevNode : nullptr;
        mNext = node ? node->mNextNode : nullptr;
    }
    bool Valid() const { return mNode != nullptr; }
    Node* Get() const { return mNode; }
    Node* operator->() const { return mNode; }
    Node& operator*() const { return *mNode; }
    Node* CapturedPrev() const { return mPrev; }
    Node* CapturedNext() const { return mNext; }
    // Steps to the captured neighbour without reading the current node, which may be freed by now;
    // the neighbour itself must still be alive. Past the end no captures are left, so -- cannot
    // bring the iterator back.
    LinkIterator& operator++() {
        Set(mNext);
        return *this;
    }
    LinkIterator& operator--() {
        Set(mPrev);
        return *this;
    }

private:
    Node* mNode = nullptr;
    Node* mPrev = nullptr;
    Node* mNext = nullptr;
};

// A node has one pair of link fields, so it can be on one Link at a time.
template <typename Node> class Link {
public:
    using Iterator = LinkIterator<Node>;

    Node* Head() const { return mHead; }
    Node* Tail() const { return mTail; }
    _dword Number() const { return mNumber; }
    Iterator GetHeadIterator() const { return Iterator(mHead); }
    Iterator GetTailIterator() const { return Iterator(mTail); }

    // The successor comes from the iterator's capture, so where has to be set after the last
    // change beside its node. On an empty list InsertTail passes an iterator without a node, and
    // the new node becomes both head and tail.
    void InsertAfter(Node* node, const Iterator& where) {
        if (!TIVOR_CHECK(node != _null))
            return;
        if (where.Valid()) {
            node->mPrevNode = where.Get();
            node->mNextNode = where.CapturedNext();
        } else {
            node->mPrevNode = nullptr;
            node->mNextNode = nullptr;
        }
        if (node->mPrevNode != nullptr)
            node->mPrevNode->mNextNode = node;
        else
            mHead = node;
        if (node->mNextNode != nullptr)
            node->mNextNode->mPrevNode = node;
        else
            mTail = node;
        ++mNumber;
    }

    void InsertTail(Node* node) { InsertAfter(node, GetTailIterator()); }

    // The node has to be on this list, since the count drops by one for each call with a node.
    void Remove(Node* node) {
        if (!TIVOR_CHECK(node != _null))
            return;
        if (node->mPrevNode != nullptr)
            node->mPrevNode->mNextNode = node->mNextNode;
        else if (mHead == node)
            mHead = node->mNextNode;
        if (node->mNextNode != nullptr)
            node->mNextNode->mPrevNode = node->mPrevNode;
        else if (mTail == node)
            mTail = node->mPrevNode;
        // An iterator set on this node before the removal has its own copies of the links, so its
        // walk can go on.
        node->mPrevNode = nullptr;
        node->mNextNode = nullptr;
        --mNumber;
    }

    // Forgets every node without touching them.
    void Reset() {
        mHead = mTail = nullptr;
        mNumber = 0;
    }

private:
    Node* mHead = nullptr;
    Node* mTail = nullptr;
    _dword mNumber = 0;
};

} // namespace Tivor

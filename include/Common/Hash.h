// Hash table over String keys: fixed bucket count, chains kept in ascending key-hash order,
// every entry also on a list in insertion order. The key of a value is KeyOf(value).
#pragma once

#include "Common/Link.h"
#include "Common/String.h"

#include <utility>

namespace Tivor {

// Each value lives in a node that is on two chains at once: a bucket chain chosen by key hash
// modulo the divisor, which Find walks, and a Link list, which iteration follows. Insert allocates
// the node and InsertNode threads it into both chains; RemoveNode takes it out of both and frees
// it. Clear reaches the nodes through the buckets alone, so a node must never be on the list
// without being in a bucket. The bucket array is allocated by the first insertion and freed by
// Clear.
inline constexpr _dword cHashDivisor = 397;

template <typename T> class Hash {
public:
    struct Node : LinkNode<Node> {
        T mValue;
        Node* mBucketPrev = nullptr;
        Node* mBucketNext = nullptr;
        // Set by InsertNode before the node is linked and kept, so RemoveNode finds the bucket
        // without hashing the key again. A value changed through an iterator must keep its key,
        // because the node stays in the bucket of the old hash.
        _dword mHash = 0xFFFFFFFF;
        explicit Node(const T& value) : mValue(value) {}
        explicit Node(T&& value) : mValue(std::move(value)) {}
    };

    class Iterator {
    public:
        Iterator() = default;
        explicit Iterator(Node* node) : mIterator(node) {}
        bool Valid() const { return mIterator.Valid(); }
        T& operator*() const { return mIterator.Get()->mValue; }
        T* operator->() const { return &mIterator.Get()->mValue; }
        Node* GetNode() const { return mIterator.Get(); }
        Iterator& operator++() {
            ++mIterator;
            return *this;
        }

    private:
        LinkIterator<Node> mIterator;
    };

    explicit Hash(_dword divisor = cHashDivisor) : mDivisor(divisor) { TIVOR_ASSERT(divisor > 0); }
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;
    ~Hash() { Clear(); }

    _dword Number() const { return mEntries.Number(); }
    _dword Divisor() const { return mDivisor; }
    bool BucketsAllocated() const { return mBuckets != nullptr; }
    Iterator GetHeadIterator() const { return Iterator(mEntries.Head()); }

    Iterator Insert(const T& value) { return InsertNode(new Node(value)); }
    Iterator Insert(T&& value) { return InsertNode(new Node(std::move(value))); }

    Iterator Find(StringPtr key) const {
        if (mBuckets == nullptr || mDivisor == 0)
            return Iterator();
        _dword hash = key.KeyHash();
        Node* node = mBuckets[hash % mDivisor];
        while (node != nullptr && node->mHash < hash)
            node = node->mBucketNext;
        // Different keys can share a hash, so the text decides. Among duplicate keys the oldest
        // entry is returned, because InsertNode places a new node behind equal hashes.
        for (; node != nullptr && node->mHash == hash; node = node->mBucketNext)
            if (KeyOf(node->mValue) == key)
                return Iterator(node);
        return Iterator();
    }

    bool Remove(StringPtr key) {
        Iterator found = Find(key);
        if (!found.Valid())
            return false;
        RemoveNode(found.GetNode());
        return true;
    }

    void RemoveNode(Node* node) {
        _dword bucket = node->mHash % mDivisor;
        if (node->mBucketPrev != nullptr)
            node->mBucketPrev->mBucketNext = node->mBucketNext;
        else
            mBuckets[bucket] = node->mBucketNext;
        if (node->mBucketNext != nullptr)
            node->mBucketNext->mBucketPrev = node->mBucketPrev;
        mEntries.Remove(node);
        delete node;
    }

    void Clear() {
        if (mBuckets != nullptr) {
            for (_dword i = 0; i < mDivisor; ++i) {
                Node* node = mBuckets[i];
                while (node != nullptr) {
                    Node* next = node->mBucketNext;
                    delete node;
                    node = next;
                }
            }
            delete[] mBuckets;
            mBuckets = nullptr;
        }
        // The nodes are freed by now, so the list may only be forgotten, not walked.
        mEntries.Reset();
    }

private:
    Iterator InsertNode(Node* node) {
        // An ignored assertion in the constructor can leave a divisor of 0, and the modulo below
        // would then divide by zero. The value is dropped and the returned iterator is invalid.
        if (mDivisor == 0) {
            delete node;
            return Iterator();
        }
        if (mBuckets == nullptr)
            mBuckets = new Node*[mDivisor]();
        node->mHash = KeyOf(node->mValue).KeyHash();
        Node** slot = &mBuckets[node->mHash % mDivisor];
        Node* prev = nullptr;
        Node* next = *slot;
        // With divisor 397 the hashes 5, 402 and 799 share bucket 5. Inserting 402 into the chain
        // 5, 799 passes 5, stops at 799 and links the node between them.
        while (next != nullptr && next->mHash <= node->mHash) {
            prev = next;
            next = next->mBucketNext;
        }
        node->mBucketPrev = prev;
        node->mBucketNext = next;
        if (prev != nullptr)
            prev->mBucketNext = node;
        else
            *slot = node;
        if (next != nullptr)
            next->mBucketPrev = node;
        mEntries.InsertTail(node);
        return Iterator(node);
    }

    Link<Node> mEntries;
    _dword mDivisor;
    Node** mBuckets = nullptr;
};

} // namespace Tivor

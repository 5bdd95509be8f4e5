// Notes of one track: note-on and note-off paired, kept ordered by start and pitch.
#include "note_lists.h"

#include <cstring>

#include "dos.h"
#include "event_decoder.h"
#include "event_scan.h"

namespace {

// Keeps pending_notes up to date for the note event just read, of `consumed` bytes, and
// fills `node` for a completed note.
int pair_note(Conversion& c, int result, uint16_t consumed, NoteNode* node) {
    const int number = event_pitch(c.reader.event, consumed) + 60;
    if (number < 0 || number > 127) return 0;
    PendingNote& pending = c.notes.pending_notes[number];
    if (result == 2) {
        pending.start = clock_to_time(c);
        c.notes.note_on_seen[number] = true;
        return 2;
    }
    // A note-off pairs with the last note-on of its number in this track, if any.
    if (!c.notes.note_on_seen[number]) return 0;
    pending.duration = clock_to_time(c) - pending.start;
    if (node != nullptr) {
        node->pitch = static_cast<int16_t>(number - 60);
        node->start = pending.start;
        node->duration = pending.duration;
        node->next = nullptr;
        node->prev = nullptr;
    }
    return 1;
}

}  // namespace

int handle_event(Conversion& c, NoteNode* node) {
    const int result = read_note_event(c);
    if (result == 0) return 0;
    return pair_note(c, result, c.reader.event_length, node);
}

namespace {

// Starts a new run of equal starts: every run_last entry becomes stale.
void new_run(NoteLists& notes) {
    if (++notes.run_generation == 0) {
        std::memset(notes.run_stamp, 0, sizeof notes.run_stamp);
        notes.run_generation = 1;
    }
}

}  // namespace

void clear_note_list(NoteLists& notes) {
    std::memset(&notes.list_head, 0, sizeof notes.list_head);
    notes.list_tail = &notes.list_head;
    notes.run_first = nullptr;
    new_run(notes);
}

void insert_note(NoteLists& notes, NoteNode* node) {
    NoteNode* head = &notes.list_head;
    if (head->next == nullptr || notes.list_tail == nullptr) {
        notes.list_tail = head;
        notes.run_first = nullptr;
    }
    NoteNode* const tail = notes.list_tail;
    const int slot = node->pitch + 60;
    const bool indexed = slot >= 0 && slot < 128;
    NoteNode* q = nullptr;
    bool in_run = false;
    if (tail == head || node->start > tail->start) {
        // A new latest start: the note goes last and begins a new run.
        q = tail;
        new_run(notes);
        notes.run_first = indexed ? node : nullptr;
        in_run = indexed;
    } else if (node->start == tail->start && indexed && notes.run_first != nullptr) {
        // Joins the latest start: after the last note of the nearest pitch at or below its
        // own, or before the run when there is none.
        for (int p = slot; p >= 0 && q == nullptr; --p) {
            if (notes.run_stamp[p] == notes.run_generation) q = notes.run_last[p];
        }
        if (q == nullptr) {
            q = notes.run_first->prev;
            notes.run_first = node;
        }
        in_run = true;
    } else {
        // The list is ordered, so the place after the last note that does not sort after
        // the new one is found from the end (from before the run when the note starts
        // earlier); notes mostly arrive in order, so this walk is short.
        if (node->start == tail->start) notes.run_first = nullptr;  // pitch not indexed
        q = (notes.run_first != nullptr && node->start < tail->start) ? notes.run_first->prev
                                                                      : tail;
        while (q != head &&
               (q->start > node->start || (q->start == node->start && q->pitch > node->pitch))) {
            q = q->prev;
        }
    }
    node->prev = q;
    node->next = q->next;
    if (q->next != nullptr) {
        q->next->prev = node;
    } else {
        notes.list_tail = node;
    }
    q->next = node;
    if (in_run) {
        notes.run_last[slot] = node;
        notes.run_stamp[slot] = notes.run_generation;
    }
}

void collect_block_notes(Conversion& c) {
    NoteLists& notes = c.notes;
    while (c.reader.bytes_left != 0) {
        NoteNode* node =
            notes.node_count < note_pool_size ? &notes.note_pool[notes.node_count] : nullptr;
        if (handle_event(c, node) == 1 && node != nullptr) {
            insert_note(notes, node);
            ++notes.node_count;
        }
    }
}

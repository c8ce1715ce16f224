// Whether the master controller names the answering instrument in its read replies, learnt
// from the replies themselves.
//
// The protocol does not promise an address in a read reply, so a reply is credited to the
// channel addressed last. One that comes after the next request has gone out (a starved
// controller, a slow instrument) then lands on the next channel with another instrument's
// value. Controllers that put the instrument's bus address at offset 5 of their read replies,
// as every probe reply has it, tell such a reply apart. The names are trusted once
// kMatchesToTrust read replies in a row have named the instrument addressed last; from then on
// a read reply that names another channel's instrument goes to that channel. A name that no
// channel in use has (a controller that puts something else there after all) ends the trust,
// and the channel addressed last takes the reply, until the names have proved themselves again.
// A controller that leaves offset 5 at 0 is never trusted: the rule of the last channel holds.
#pragma once

#include <cstdint>
#include <span>

namespace zuz {

class ReadReplyNames {
public:
    static constexpr unsigned kMatchesToTrust = 4;

    // A new connection (perhaps to another controller): nothing is trusted.
    void Forget() {
        matches_ = 0;
        trusted_ = false;
    }
    // The channel a read reply that names `named` belongs to: `last` (the channel addressed
    // last, -1 for none) or, while the names are trusted, the channel in use (`addresses`,
    // entry i is channel i's bus address) whose instrument it names.
    int ChannelOf(std::uint8_t named, int last, std::span<const std::uint8_t> addresses);

    // The names have proved right: a read reply goes to the channel it names.
    bool Trusted() const { return trusted_; }
    // Replies given to the channel they name instead of the one addressed last.
    std::uint64_t Redirected() const { return redirected_; }

private:
    unsigned matches_ = 0;  // read replies in a row that named the channel addressed last
    bool trusted_ = false;
    std::uint64_t redirected_ = 0;
};

}  // namespace zuz

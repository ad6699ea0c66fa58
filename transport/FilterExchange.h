// The filter set-up after the greeting. The client greets with 05 05 05 05 05.
// A server without filters answers 06 00 00 00 00. A server with filters
// answers 0D (07 when it asks for the "RSA" filter), the length of its filter
// description (4 bytes big-endian) and the description, JSON text:
//   {"ZLibCompression":{"CompressMoreThan":"1024"},"PC1":{"Key":"..."}}
// The client builds those filters and answers in the same form, 0D, length
// and the description of the filters it set up (ids in the same order, the
// values it uses). From then on both directions travel as frames
// (FrameChannel). A side that cannot set the filters up ends the connection.
#pragma once

#include <cstddef>
#include <string>

#include "transport/Channel.h"
#include "transport/Filters.h"

class FrameChannel;

constexpr unsigned char kFiltersAnnounced = 0x0D;
constexpr unsigned char kFiltersWithRSA = 0x07;
// Longest filter description either side accepts.
constexpr size_t kMaxFilterDescription = 64 * 1024;

// The client's side, after a greeting answer that is not 06 00 00 00 00
// (answer: its five bytes): reads the description from io, builds the
// filters and sends the client's answer. Raises RemoteError with the refusal
// texts of Filters.h, or when the answer is neither form.
FilterStack ClientFilterExchange(Channel& io, const unsigned char answer[5]);

// The server's side over io: reads the client's greeting and answers it. With
// filters it sends their description, reads the client's answer and starts
// frames on frames. False with an error text when the client's bytes are not
// a greeting or its filters differ from the server's.
bool ServerFilterExchange(Channel& io, const FilterList& filters, FrameChannel* frames, std::string* error);

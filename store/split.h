// Cuts a text at a delimiter character: the splitting rule of the CSV reader and the list options.
#ifndef VANTU_STORE_SPLIT_H_
#define VANTU_STORE_SPLIT_H_

#include <string>
#include <vector>

// Appends the pieces of `text` cut at each `delimiter` to `list`. An empty text gives no piece
// and a delimiter at the very end gives no empty last piece; empty pieces are dropped when
// `skipEmpty` is set. Nothing is trimmed and quotes have no meaning.
void split(const std::string& text, char delimiter, std::vector<std::string>& list, bool skipEmpty);

#endif  // VANTU_STORE_SPLIT_H_

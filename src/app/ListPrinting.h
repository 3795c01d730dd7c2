#pragma once

class QTextStream;
class StoreView;

// How `list` prints the catalogue: as sections for people, as one JSON document, or as the ids
// one a line for the shell completions. The command and the cached list print through here.
namespace ListPrinting {

enum class Form { text, json, ids };

void print(const StoreView &store, Form form, QTextStream &out);

} // namespace ListPrinting

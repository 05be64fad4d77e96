// A program linked with --export-dynamic, as the desktop libraries' link
// flags once made ours: the exported-symbols check must refuse it.

#include <string>
#include <vector>

std::vector<std::string> exported_word_list(int count) {
  return std::vector<std::string>(static_cast<std::size_t>(count), "word");
}

int main(int argc, char**) {
  return static_cast<int>(exported_word_list(argc).size()) == argc ? 0 : 1;
}

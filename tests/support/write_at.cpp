// Another program writing a save file, as the game does: `write-at PATH OFFSET HEXBYTES` writes
// the bytes at OFFSET without truncating the file. Exit status 0 when all were written.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    const std::string hex = argv[3];
    std::string bytes;
    for (std::size_t k = 0; k + 1 < hex.size(); k += 2)
        bytes += static_cast<char>(std::strtoul(hex.substr(k, 2).c_str(), nullptr, 16));
    std::fstream file(argv[1], std::ios::in | std::ios::out | std::ios::binary);
    if (!file)
        return 1;
    file.seekp(std::atoll(argv[2]));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file.flush() ? 0 : 1;
}

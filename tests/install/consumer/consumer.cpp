// A C++ program of a library user: the classes over the C calls.
#include <iostream>

#include <ruconv/ruconv.hpp>

int main()
{
    try {
        std::cout << ruconv::Converter::Convert("koi8-r", "utf-8", "\xf0\xd2\xc9\xd7\xc5\xd4") << ' '
                  << ruconv::Translate(ruconv::Direction::U_W, "\xf0") .size() << '\n';
        ruconv::Converter::Convert("utf-8", "koi8-r", "\xc2\xab");
    } catch (const ruconv::Error& e) {
        std::cout << e.what() << '\n';
        return 0;
    }
    return 1;
}

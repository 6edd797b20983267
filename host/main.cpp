#include "host/app.hpp"

int main() {
    return vantor::app::run();
}

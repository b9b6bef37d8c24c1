#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    std::fprintf(stderr, "usage: nortap-admin create|import ...\n");
    return 2;
}

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.contains(QStringLiteral("--version"))) {
        std::printf("orpa-sync %s\n", ORPA_VERSION);
        return 0;
    }
    std::printf("usage: orpa-sync [--help] [--version]\n");
    return 0;
}

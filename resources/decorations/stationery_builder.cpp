// Makes the program's stationery: light tiles scattered with pictures of an
// icon theme, one PNG per line of the table.
//   stationery_builder <table> <icon theme folder> <output folder>
// Table lines: <file name> <#rrggbb background> <icon file inside the theme>...
#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextStream>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: stationery_builder <table> <icon theme> <output folder>\n");
        return 2;
    }
    QFile table(QString::fromLocal8Bit(argv[1]));
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const QDir theme(QString::fromLocal8Bit(argv[2]));
    const QDir out(QString::fromLocal8Bit(argv[3]));
    QDir().mkpath(out.path());
    QTextStream in(&table);
    constexpr int kTile = 192;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList f = line.split(u' ', Qt::SkipEmptyParts);
        if (f.size() < 3) {
            std::fprintf(stderr, "bad line: %s\n", qPrintable(line));
            return 1;
        }
        QImage tile(kTile, kTile, QImage::Format_RGB32);
        tile.fill(QColor(f.at(1)));
        QPainter p(&tile);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setOpacity(0.35);
        // A fixed scatter, so that tiles join without seams.
        const QPoint places[] = {{16, 20}, {112, 48}, {56, 112}, {144, 140}, {8, 160}};
        for (int i = 0; i < 5; ++i) {
            const QImage icon(theme.filePath(f.at(2 + i % (f.size() - 2))));
            if (icon.isNull()) {
                std::fprintf(stderr, "missing icon in %s\n", qPrintable(line));
                return 1;
            }
            p.drawImage(places[i], icon);
        }
        p.end();
        if (!tile.save(out.filePath(f.at(0)))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(f.at(0)));
            return 1;
        }
    }
    return 0;
}

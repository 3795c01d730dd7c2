// Places a bundle and kills itself with SIGKILL at the step named on the command line, as if the
// toolbox had been killed right there.
//   place-child BUNDLE DESTINATION WORKFOLDER STEP exchange|rename [KEEP-OLD-AT]
#include "install/Installer.h"

#include <QCoreApplication>
#include <csignal>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 6 && arguments.size() != 7)
        return 2;
    int killAt = arguments.at(4).toInt();
    Installer::setPlacementProbe({.reached =
                                      [killAt](Installer::PlacementProbe::Step step) {
                                          if (int(step) == killAt)
                                              raise(SIGKILL);
                                      },
                                  .allowExchange = arguments.at(5) == u"exchange"_s});
    Installer::place(QUrl::fromLocalFile(arguments.at(1)), QUrl::fromLocalFile(arguments.at(2)),
                     QUrl::fromLocalFile(arguments.at(3)), arguments.value(6));
    return 0;
}

# fish completion for quenlor-toolbox
set -l commands list install update rollback uninstall open reveal config mirror screenshot

# The ids come from the catalogue (feed text): each line is one candidate, taken as data (fish
# never evaluates the output of a command substitution) and escaped when it is inserted.
function __quenlor_toolbox_ids
    # The ids of the cached catalogue; nothing is fetched.
    quenlor-toolbox list --offline --ids 2>/dev/null | string match -v ''
end

function __quenlor_toolbox_keys
    quenlor-toolbox config 2>/dev/null | string replace -r '=.*' ''
end

complete -c quenlor-toolbox -f
complete -c quenlor-toolbox -n "not __fish_seen_subcommand_from $commands" -l panel -d 'Fenster beim Start öffnen'
complete -c quenlor-toolbox -n "not __fish_seen_subcommand_from $commands" -l help -d Hilfe
complete -c quenlor-toolbox -n "not __fish_seen_subcommand_from $commands" -l version -d Version
complete -c quenlor-toolbox -n "not __fish_seen_subcommand_from $commands" -a list -d 'Katalog anzeigen'
complete -c quenlor-toolbox -n "not __fish_seen_subcommand_from $commands" -a install -d 'Apps installieren oder aktualisieren'
complete -c quenlor-toolbox -n "not __fish_seen_subcommand_from $commands" -a update -d 'Alle Updates installieren'
complete -c quenlor-toolbox -n "not __fish_seen_subcommand_from $commands" -a rollback -d 'Vorherige Version wiederherstellen'
complete -c quenlor-toolbox -n "not __fish_seen_subcommand_from $commands" -a mirror -d 'Spiegel der Download-Quelle in einen Ordner schreiben'
complete -c quenlor-toolbox -n "not __fish_seen_subcommand_from $commands" -a uninstall -d 'App in den Papierkorb legen'
complete -c quenlor-toolbox -n "not __fish_seen_subcommand_from $commands" -a open -d 'App starten'
complete -c quenlor-toolbox -n "not __fish_seen_subcommand_from $commands" -a reveal -d 'App im Dateimanager zeigen'
complete -c quenlor-toolbox -n "not __fish_seen_subcommand_from $commands" -a config -d 'Einstellungen zeigen oder ändern'
complete -c quenlor-toolbox -n "not __fish_seen_subcommand_from $commands" -a screenshot -d 'Fenster als Bild speichern'

complete -c quenlor-toolbox -n '__fish_seen_subcommand_from list' -l json -l offline -l ids
complete -c quenlor-toolbox -n '__fish_seen_subcommand_from install rollback uninstall open reveal' -a '(__quenlor_toolbox_ids)'
complete -c quenlor-toolbox -n '__fish_seen_subcommand_from install rollback uninstall' -l yes -d 'ohne Rückfrage'
complete -c quenlor-toolbox -n '__fish_seen_subcommand_from install rollback uninstall' -l json -d 'je App ein JSON-Objekt: installed, updated, unchanged, …'
complete -c quenlor-toolbox -n '__fish_seen_subcommand_from install rollback' -l offline -d 'ohne Aktualisierung'
complete -c quenlor-toolbox -n '__fish_seen_subcommand_from install' -l reinstall -d 'auch eine aktuelle App neu installieren'
complete -c quenlor-toolbox -n '__fish_seen_subcommand_from update' -l all -d 'alle Updates'
complete -c quenlor-toolbox -n '__fish_seen_subcommand_from update' -l yes -d 'laufende Apps beenden'
complete -c quenlor-toolbox -n '__fish_seen_subcommand_from update' -l unattended -d 'ohne Rückfrage, laufende Apps bleiben'
complete -c quenlor-toolbox -n '__fish_seen_subcommand_from update' -l json -d 'je App ein JSON-Objekt, auch unchanged'
complete -c quenlor-toolbox -n '__fish_seen_subcommand_from update' -l offline -d 'ohne Aktualisierung'
complete -c quenlor-toolbox -n '__fish_seen_subcommand_from config; and test (count (commandline -opc)) -eq 2' -a '(__quenlor_toolbox_keys)'
# Each setting's words come from the program's table of settings.
complete -c quenlor-toolbox -n '__fish_seen_subcommand_from config; and test (count (commandline -opc)) -eq 3' -a '(quenlor-toolbox config --words (commandline -opc)[3] 2>/dev/null)'
complete -c quenlor-toolbox -n '__fish_seen_subcommand_from screenshot; and test (count (commandline -opc)) -eq 2' -a 'panel settings-general settings-install settings-about update-window'

complete -c quenlor-toolbox -n '__fish_seen_subcommand_from mirror' -l json -d 'je App ein JSON-Objekt: mirrored, unchanged, …'

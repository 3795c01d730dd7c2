# bash completion for quenlor-toolbox
#
# Each command is offered only the options it takes: install --reinstall (also an app that is
# already current, whose --json outcome is otherwise "unchanged"), update --all --unattended (for
# runs without a user: never asks, never quits a running app), --yes, --json, --offline.

# Offers the lines of standard input that begin with the word being completed. The lines come from
# the catalogue (feed text): they are compared as plain text and offered quoted, never expanded or
# run (compgen -W would expand them).
_quenlor_toolbox_offer() {
    local line quoted
    local -a lines
    mapfile -t lines
    for line in "${lines[@]}"; do
        [[ -n $line && $line == "$cur"* ]] || continue
        printf -v quoted '%q' "$line"
        COMPREPLY+=("$quoted")
    done
}

_quenlor_toolbox() {
    local cur prev command
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    command=${COMP_WORDS[1]}
    COMPREPLY=()
    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W "list install update rollback uninstall open reveal config mirror screenshot --panel --help --version" -- "$cur"))
        return
    fi
    local options=
    case $command in
    list) options="--json --offline --ids" ;;
    install) options="--yes --json --offline --reinstall" ;;
    rollback) options="--yes --json --offline" ;;
    uninstall) options="--yes --json" ;;
    update) options="--all --yes --unattended --json --offline" ;;
    mirror) options="--json" ;;
    esac
    case $command in
    list | update) COMPREPLY=($(compgen -W "$options" -- "$cur")) ;;
    mirror)
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$options" -- "$cur"))
        elif [ "$COMP_CWORD" -eq 2 ]; then
            compopt -o dirnames 2>/dev/null
            COMPREPLY=($(compgen -d -- "$cur"))
        else
            _quenlor_toolbox_offer < <(quenlor-toolbox list --offline --ids 2>/dev/null)
        fi ;;
    install | rollback | uninstall | open | reveal)
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$options" -- "$cur"))
        else
            # The ids of the cached catalogue; nothing is fetched.
            _quenlor_toolbox_offer < <(quenlor-toolbox list --offline --ids 2>/dev/null)
        fi ;;
    config)
        if [ "$COMP_CWORD" -eq 2 ]; then
            _quenlor_toolbox_offer < <(quenlor-toolbox config 2>/dev/null | cut -d= -f1)
        elif [ "$COMP_CWORD" -eq 3 ]; then
            # Each setting's words come from the program's table of settings; a folder for the source.
            case $prev in
            sourceURL) COMPREPLY=($(compgen -d -- "$cur")) ;;
            *) _quenlor_toolbox_offer < <(quenlor-toolbox config --words "$prev" 2>/dev/null) ;;
            esac
        fi ;;
    screenshot)
        if [ "$COMP_CWORD" -eq 2 ]; then
            COMPREPLY=($(compgen -W "panel settings-general settings-install settings-about update-window" -- "$cur"))
        else
            COMPREPLY=($(compgen -f -- "$cur"))
        fi ;;
    esac
}
complete -F _quenlor_toolbox quenlor-toolbox

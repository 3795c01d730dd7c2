# bash completion for quenlor-toolbox
_quenlor_toolbox() {
    local cur prev command
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    command=${COMP_WORDS[1]}
    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W "list install update rollback uninstall open reveal config screenshot --panel --help --version" -- "$cur"))
        return
    fi
    case $command in
    list) COMPREPLY=($(compgen -W "--json --offline --ids" -- "$cur")) ;;
    install | rollback | uninstall | open | reveal)
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--yes --json --offline" -- "$cur"))
        else
            # The ids of the cached catalogue; nothing is fetched.
            COMPREPLY=($(compgen -W "$(quenlor-toolbox list --offline --ids 2>/dev/null)" -- "$cur"))
        fi ;;
    update) COMPREPLY=($(compgen -W "--all --yes --json --offline" -- "$cur")) ;;
    config)
        if [ "$COMP_CWORD" -eq 2 ]; then
            COMPREPLY=($(compgen -W "$(quenlor-toolbox config 2>/dev/null | cut -d= -f1)" -- "$cur"))
        elif [ "$COMP_CWORD" -eq 3 ]; then
            case $prev in
            checkOnLaunch | desktopEntries | keepPreviousVersion) COMPREPLY=($(compgen -W "true false" -- "$cur")) ;;
            installLocation) COMPREPLY=($(compgen -W "system user" -- "$cur")) ;;
            autoCheckHours) COMPREPLY=($(compgen -W "0 1 6 24" -- "$cur")) ;;
            sourceURL) COMPREPLY=($(compgen -d -- "$cur")) ;;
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

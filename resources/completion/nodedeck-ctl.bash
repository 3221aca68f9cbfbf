# bash completion for nodedeck-ctl
# Application tags and process names are not looked up: completing them would
# mean reading the node model or the run-state tables on every <Tab>.

_nodedeck_ctl()
{
    local cur prev words cword
    if declare -F _init_completion >/dev/null 2>&1; then
        _init_completion || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD-1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi

    local auth="--operator --password-stdin --timeout --help"
    case $prev in
        --operator|--timeout|--cpu-interval)
            return ;;
    esac

    if [[ $cword -eq 1 ]]; then
        COMPREPLY=($(compgen -W "status start stop app proc --help" -- "$cur"))
        return
    fi

    case ${words[1]} in
        status)
            COMPREPLY=($(compgen -W "--json --all-nodes --cpu-interval --help" -- "$cur")) ;;
        start)
            COMPREPLY=($(compgen -W "--timeout --help" -- "$cur")) ;;
        stop)
            COMPREPLY=($(compgen -W "$auth" -- "$cur")) ;;
        app)
            if [[ $cword -eq 2 ]]; then
                COMPREPLY=($(compgen -W "start stop restart --help" -- "$cur"))
            elif [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "$auth" -- "$cur"))
            fi ;;
        proc)
            if [[ $cword -eq 2 ]]; then
                COMPREPLY=($(compgen -W "start stop restart kill --help" -- "$cur"))
            elif [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "$auth" -- "$cur"))
            fi ;;
    esac
}
complete -F _nodedeck_ctl nodedeck-ctl
